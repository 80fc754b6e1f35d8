/*
 * Keeps time as a plain number that waits and tick reads push forward, and installs itself as the
 * layer's clock until destroyed.
 */
#include "virtual_clock.h"

#include <algorithm>

#include "overlapped_io.h"

namespace kv::posix {

VirtualClock::VirtualClock(Micros start) : now_(start), previous_(SetClock(this)) {}

VirtualClock::~VirtualClock() { SetClock(previous_); }

std::uint32_t VirtualClock::TickCount() {
  const auto ticks = static_cast<std::uint32_t>(now_ / 1000u);
  now_ += tickReadCost_;
  return ticks;
}

WaitOutcome VirtualClock::WaitUntil(Micros deadline, std::span<pollfd>) {
  if (deadline == kForever) return WaitOutcome::kStuck;
  now_ = std::max(now_, deadline);
  return WaitOutcome::kDeadline;
}

void VirtualClock::OnSleep(std::uint32_t milliseconds) {
  log_.Add(Call::kSleep, now_, milliseconds, ERROR_SUCCESS);
}

void VirtualClock::AdvanceTo(Micros time) {
  // RunUntil takes no clock and so runs on the installed one; when that is another clock, only the
  // time here moves.
  if (&CurrentClock() == this) {
    RunUntil(time);
  }
  now_ = std::max(now_, time);
}

}  // namespace kv::posix
