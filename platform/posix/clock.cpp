#include "clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "win32_api.h"

namespace kv::posix {

namespace {

Micros MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Micros>(now.tv_sec) * 1000000u + static_cast<Micros>(now.tv_nsec) / 1000u;
}

// Splits off whole seconds because tv_nsec must stay below 1000000000: 2500000 gives 2 s and
// 500000000 ns.
timespec ToTimespec(Micros span) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(span / 1000000u);
  t.tv_nsec = static_cast<long>((span % 1000000u) * 1000u);
  return t;
}

class MonotonicClock final : public Clock {
 public:
  Micros Now() override { return MonotonicMicros(); }

  // Windows advances GetTickCount with the system timer, 10 to 16 ms a step,
  // and reads it from memory; callers such as a register read answered from
  // the cache read it on every call. The coarse monotonic clock is read as
  // cheaply and steps by the kernel's tick (1 to 4 ms), finer than Windows.
  std::uint32_t TickCount() override {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint32_t>(static_cast<Micros>(now.tv_sec) * 1000u +
                                      static_cast<Micros>(now.tv_nsec) / 1000000u);
#else
    return static_cast<std::uint32_t>(Now() / 1000u);
#endif
  }

  WaitOutcome WaitUntil(Micros deadline, std::span<pollfd> watch) override {
    if (deadline == kForever && watch.empty()) return WaitOutcome::kStuck;
    for (;;) {
      const Micros now = Now();
      if (deadline != kForever && now >= deadline) return WaitOutcome::kDeadline;
      timespec span{};
      // Worked out afresh on each pass, so a wait cut short by a signal goes on for the remainder
      // only. The subtraction cannot wrap, since a deadline already reached has returned above.
      if (deadline != kForever) span = ToTimespec(deadline - now);
      const int ready = ppoll(watch.data(), watch.size(), deadline == kForever ? nullptr : &span,
                              nullptr);
      if (ready > 0) return WaitOutcome::kReady;
      if (ready < 0 && errno != EINTR) return WaitOutcome::kReady;  // let the caller see the error
    }
  }
};

// Read by every thread's waits; a test installs its clock before it starts
// any thread of its own.
std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = installed.load();
  return clock != nullptr ? *clock : SystemClock();
}

Clock* SetClock(Clock* clock) { return installed.exchange(clock); }

Micros DeadlineAfter(Clock& clock, std::uint32_t milliseconds) {
  // Tested first, or INFINITE would count as a finite span of about 49.7 days.
  if (milliseconds == INFINITE) return kForever;
  return clock.Now() + static_cast<Micros>(milliseconds) * 1000u;
}

}  // namespace kv::posix
