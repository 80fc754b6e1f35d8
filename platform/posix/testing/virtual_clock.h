// A clock for tests: time moves only when the code under test sleeps, waits or
// reads the tick counter, or when the test moves it. While a VirtualClock
// lives it is the layer's clock: Sleep, GetTickCount and every time-out of an
// overlapped operation on a virtual line (virtual_line.h) run on it, and no
// call ever blocks.
//
//   kv::posix::VirtualClock clock;         // installed until it goes out of scope
//   Sleep(10);                             // clock.Now() == 10000 (microseconds)
//   clock.log().Count(Call::kSleep);       // 1
//
// Real terminals need real time: do not open one while a VirtualClock lives.
//
// Single-threaded: the clock, and everything that runs on it, is used by one
// thread, the test's. Its time moves outside the layer's lock, and it is the
// layer's clock for every thread while it lives.
#pragma once

#include <cstdint>

#include "call_log.h"
#include "clock.h"

namespace kv::posix {

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(Micros start = 0);
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  Micros Now() override { return now_; }
  // Reports the current millisecond, then lets the read cost pass, so that a
  // busy-wait on the counter ends on virtual time.
  std::uint32_t TickCount() override;
  // Moves to the deadline; kStuck for a wait without one.
  WaitOutcome WaitUntil(Micros deadline, std::span<pollfd> watch) override;
  // Logs the sleep, at the time it begins.
  void OnSleep(std::uint32_t milliseconds) override;

  // Moves time forward (never back), completing the operations on virtual
  // lines that fall due on the way, at their own times.
  void AdvanceTo(Micros time);
  void Advance(Micros span) { AdvanceTo(now_ + span); }

  // Virtual time one GetTickCount call takes; 10 microseconds unless set.
  void SetTickReadCost(Micros cost) { tickReadCost_ = cost; }

  CallLog& log() { return log_; }
  const CallLog& log() const { return log_; }

 private:
  Micros now_;
  Micros tickReadCost_ = 10;
  CallLog log_;
  Clock* previous_;
};

}  // namespace kv::posix
