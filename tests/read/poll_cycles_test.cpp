// The polling loop of `kestrovalde read`: how many polls, in which order,
// when each starts, and what the loop reports. The waits are recorded rather
// than slept.
#include "tools/cli/read/poll_cycles.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kv::cli {
namespace {

struct PollRun {
  std::vector<int> cycles;      // the cycle numbers polled, in order
  std::vector<double> waits;    // seconds since the first poll, per wait
  std::vector<int> waitBefore;  // the cycle each wait came before
  bool result = false;
};

// Runs the schedule; poll `failing` (if any) reports that it missed something.
PollRun RunSchedule(const PollSchedule& schedule, std::vector<int> failing = {}) {
  PollRun run;
  run.result = RunPollCycles(
      schedule,
      [&](int cycle) {
        run.cycles.push_back(cycle);
        for (int f : failing) {
          if (f == cycle) return false;
        }
        return true;
      },
      [&](std::chrono::duration<double> sinceStart) {
        run.waits.push_back(sinceStart.count());
        run.waitBefore.push_back(static_cast<int>(run.cycles.size()) + 1);
      });
  return run;
}

TEST(PollCycles, EveryCycleIsPolledInOrderAndStartsOneIntervalAfterThePrevious) {
  const PollRun run = RunSchedule({4, 0.5});
  EXPECT_EQ(run.cycles, (std::vector<int>{1, 2, 3, 4}));
  // Offsets from the first poll's start, so that slow polls do not add up.
  EXPECT_EQ(run.waits, (std::vector<double>{0.5, 1.0, 1.5}));
  EXPECT_EQ(run.waitBefore, (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(run.result);
}

TEST(PollCycles, NoWaitBeforeTheFirstPollNorWithoutAnInterval) {
  for (const PollSchedule& schedule : {PollSchedule{1, 2}, PollSchedule{3, 0}}) {
    SCOPED_TRACE(schedule.cycles);
    const PollRun run = RunSchedule(schedule);
    EXPECT_EQ(run.cycles.size(), static_cast<std::size_t>(schedule.cycles));
    EXPECT_TRUE(run.waits.empty());
  }
}

TEST(PollCycles, AMissedPollFailsTheRunButTheLaterPollsStillHappen) {
  const std::vector<std::vector<int>> failing = {{1}, {2}, {3}, {1, 3}};
  for (const auto& f : failing) {
    SCOPED_TRACE(::testing::PrintToString(f));
    const PollRun run = RunSchedule({3, 0}, f);
    EXPECT_EQ(run.cycles, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(run.result);
  }
}

TEST(PollCycles, ASchedulePollsAtLeastOnceAndNeverGoesBackInTime) {
  EXPECT_TRUE(ValidSchedule({1, 0}));
  EXPECT_TRUE(ValidSchedule({1000, 0.25}));
  EXPECT_FALSE(ValidSchedule({0, 0}));
  EXPECT_FALSE(ValidSchedule({-1, 1}));
  EXPECT_FALSE(ValidSchedule({2, -0.001}));
}

TEST(PollCycles, ASchedulePollsAtMostAMillionTimesAtFiniteIntervalsOfUpToAnHour) {
  const struct {
    PollSchedule schedule;
    std::string refusal;
  } cases[] = {
      {{1, 0}, ""},
      {{1000000, 3600}, ""},
      {{0, 0}, "--cycles: 0 is out of range: 1 to 1000000"},
      {{1000001, 0}, "--cycles: 1000001 is out of range: 1 to 1000000"},
      {{2, -0.5}, "--interval: -0.5 is out of range: 0 to 3600 s"},
      {{2, 3600.5}, "--interval: 3600.5 is out of range: 0 to 3600 s"},
      {{2, std::numeric_limits<double>::infinity()},
       "--interval: the interval must be a finite number of seconds"},
      {{2, std::numeric_limits<double>::quiet_NaN()},
       "--interval: the interval must be a finite number of seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.schedule.cycles) + " " + std::to_string(c.schedule.interval));
    EXPECT_EQ(ScheduleRefusal(c.schedule), c.refusal);
    EXPECT_EQ(ValidSchedule(c.schedule), c.refusal.empty());
  }
}

TEST(PollCycles, TheSteadyClockFormMakesEveryPollAndReportsAMiss) {
  // The form the tool uses; without an interval it never waits.
  std::vector<int> cycles;
  EXPECT_FALSE(RunPollCycles({3, 0}, [&](int cycle) {
    cycles.push_back(cycle);
    return cycle != 2;
  }));
  EXPECT_EQ(cycles, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace kv::cli
