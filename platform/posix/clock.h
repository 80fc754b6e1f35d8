// The one source of time for the POSIX layer: Sleep, GetTickCount and every
// time-out of an overlapped operation run on it. The system clock is installed
// by default; a test installs a virtual clock (testing/virtual_clock.h) instead.
//
// The system clock keeps no state and serves any number of threads; its
// WaitUntil is where a thread blocks, and the layer calls it with its lock let
// go (layer_lock.h).
#pragma once

#include <poll.h>

#include <cstdint>
#include <limits>
#include <span>

namespace kv::posix {

using Micros = std::uint64_t;
inline constexpr Micros kForever = std::numeric_limits<Micros>::max();

enum class WaitOutcome {
  kReady,     // a descriptor became ready
  kDeadline,  // the deadline was reached
  kStuck,     // nothing can ever end this wait (no deadline, nothing to watch)
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic microseconds.
  virtual Micros Now() = 0;
  // GetTickCount(): milliseconds, wrapping at 32 bits.
  virtual std::uint32_t TickCount() = 0;
  // Waits until one of `watch` is ready or `deadline` (kForever: none) is
  // reached. The ready flags are left in `watch`.
  virtual WaitOutcome WaitUntil(Micros deadline, std::span<pollfd> watch) = 0;
  // Told by Sleep, before the time passes, how long the caller sleeps. The
  // system clock ignores it; a test's clock may record it.
  virtual void OnSleep(std::uint32_t /*milliseconds*/) {}
};

Clock& SystemClock();
Clock& CurrentClock();
// Installs `clock` (nullptr: the system clock) and returns the one it replaces.
Clock* SetClock(Clock* clock);

// Converts a Win32 millisecond time-out to a deadline on `clock`.
Micros DeadlineAfter(Clock& clock, std::uint32_t milliseconds);

}  // namespace kv::posix
