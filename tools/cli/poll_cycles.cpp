/*
 * Runs a poll callback a given number of times at fixed offsets from the start and tells whether
 * every call succeeded; the first overload supplies the real clock to the second.
 */
#include "tools/cli/poll_cycles.h"

#include <thread>

namespace kv::cli {

bool ValidSchedule(const PollSchedule& schedule) {
  return schedule.cycles >= 1 && schedule.interval >= 0;
}

bool RunPollCycles(const PollSchedule& schedule, const PollOnce& pollOnce) {
  const auto start = std::chrono::steady_clock::now();
  return RunPollCycles(schedule, pollOnce, [start](std::chrono::duration<double> sinceStart) {
    // Sleeping until an absolute time keeps a slow poll from shifting later ones.
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(sinceStart));
  });
}

bool RunPollCycles(const PollSchedule& schedule, const PollOnce& pollOnce,
                   const WaitUntilOffset& wait) {
  bool allDelivered = true;
  for (int cycle = 1; cycle <= schedule.cycles; ++cycle) {
    if (cycle > 1 && schedule.interval > 0) {
      // With an interval of 10, cycle 3 waits for offset 20.
      wait(std::chrono::duration<double>(schedule.interval * (cycle - 1)));
    }
    // The call stands left of &&, so polls go on after a failure.
    allDelivered = pollOnce(cycle) && allDelivered;
  }
  return allDelivered;
}

}  // namespace kv::cli
