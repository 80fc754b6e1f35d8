#include "tools/cli/read/poll_cycles.h"

#include <cmath>
#include <thread>

#include "tools/cli/common/option_checks.h"
#include "tools/records/value_text.h"

namespace kv::cli {

std::string ScheduleRefusal(const PollSchedule& schedule) {
  if (schedule.cycles < 1 || schedule.cycles > kMaxCycles) {
    return "--cycles: " + OutOfRangeText(std::to_string(schedule.cycles),
                                         RangeText(std::int64_t{1}, kMaxCycles, ""));
  }
  if (!std::isfinite(schedule.interval))
    return "--interval: the interval must be a finite number of seconds";
  if (schedule.interval < 0 || schedule.interval > kMaxIntervalSeconds) {
    return "--interval: " +
           OutOfRangeText(records::DecimalText(records::ShortestDecimal(schedule.interval)),
                          DecimalRangeText(0, kMaxIntervalSeconds, "s"));
  }
  return {};
}

bool ValidSchedule(const PollSchedule& schedule) { return ScheduleRefusal(schedule).empty(); }

bool RunPollCycles(const PollSchedule& schedule, const PollOnce& pollOnce) {
  const auto start = std::chrono::steady_clock::now();
  return RunPollCycles(schedule, pollOnce, [start](std::chrono::duration<double> sinceStart) {
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(sinceStart));
  });
}

bool RunPollCycles(const PollSchedule& schedule, const PollOnce& pollOnce,
                   const WaitUntilOffset& wait) {
  bool allDelivered = true;
  for (int cycle = 1; cycle <= schedule.cycles; ++cycle) {
    if (cycle > 1 && schedule.interval > 0) {
      wait(std::chrono::duration<double>(schedule.interval * (cycle - 1)));
    }
    allDelivered = pollOnce(cycle) && allDelivered;
  }
  return allDelivered;
}

}  // namespace kv::cli
