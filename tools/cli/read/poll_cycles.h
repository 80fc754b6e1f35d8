// The polling loop of `kestrovalde read`: when each poll starts. What a poll
// reads and prints is the caller's, so that one cycle can poll one meter or
// every meter on a line.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tools/cli/read/read_options.h"

namespace kv::cli {

// Why the schedule cannot be run: fewer than one poll or more than
// kMaxCycles, an interval that is negative, not finite or above
// kMaxIntervalSeconds. Empty when it can.
std::string ScheduleRefusal(const PollSchedule& schedule);
bool ValidSchedule(const PollSchedule& schedule);

// Makes poll `cycle` (1, 2, ... schedule.cycles); true when it got everything
// it asked for.
using PollOnce = std::function<bool(int cycle)>;
// Returns once `sinceStart` has passed since the first poll began.
using WaitUntilOffset = std::function<void(std::chrono::duration<double> sinceStart)>;

// Makes every poll of the schedule, each started `interval` seconds after the
// one before it began (at once when a poll took longer), and returns whether
// every one of them got everything. A failed poll does not end the loop.
bool RunPollCycles(const PollSchedule& schedule, const PollOnce& pollOnce);
// The same, waiting through `wait` rather than on the steady clock.
bool RunPollCycles(const PollSchedule& schedule, const PollOnce& pollOnce,
                   const WaitUntilOffset& wait);

}  // namespace kv::cli
