/*
 * Checks simulated time: a constructed VirtualClock becomes the one that Sleep, GetTickCount and
 * the waits run on, so no test really sleeps. The clock counts microseconds while those calls use
 * milliseconds, which is why Sleep(10) shows as 10000. Destroying a clock puts the previous one
 * back, so clocks must nest by scope.
 */
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include "win32_api.h"

namespace kv::posix {
namespace {

TEST(VirtualClock, SleepMovesTimeAndIsLogged) {
  VirtualClock clock;
  Sleep(10);
  Sleep(7);
  EXPECT_EQ(17000u, clock.Now());
  const auto sleeps = clock.log().Of(Call::kSleep);
  ASSERT_EQ(2u, sleeps.size());
  EXPECT_EQ(10u, sleeps[0].argument);
  EXPECT_EQ(0u, sleeps[0].time);
  EXPECT_EQ(7u, sleeps[1].argument);
  EXPECT_EQ(10000u, sleeps[1].time);
}

TEST(VirtualClock, TickCountWrapsAt32Bits) {
  // The start is 5 ms short of 2^32 ms, so the 10 ms sleep lands on tick 5, and unsigned
  // subtraction still yields 10.
  VirtualClock clock((Micros{1} << 32) * 1000 - 5000);
  clock.SetTickReadCost(0);
  const DWORD before = GetTickCount();
  EXPECT_EQ(0xFFFFFFFBu, before);
  Sleep(10);
  const DWORD after = GetTickCount();
  EXPECT_EQ(5u, after);
  EXPECT_EQ(10u, after - before);
}

TEST(VirtualClock, ABusyWaitOnTheTickCounterEnds) {
  VirtualClock clock(123456);
  clock.SetTickReadCost(100);
  const DWORD start = GetTickCount();
  int reads = 0;
  while (GetTickCount() - start < 5) ++reads;
  // 5 ms of counter reads at 100 us each, counted from the start of the
  // millisecond the wait began in.
  EXPECT_GE(clock.Now(), 123456u + 4000);
  // The tick starts at 123 and the wait ends once it reads 128, so about 4544 us pass.
  EXPECT_LE(clock.Now(), 123456u + 5200);
  EXPECT_GE(reads, 40);
}

TEST(VirtualClock, IsTheLayerClockOnlyWhileItLives) {
  {
    VirtualClock outer;
    {
      VirtualClock inner(500000);
      EXPECT_EQ(&inner, &CurrentClock());
      EXPECT_EQ(500u, GetTickCount());
    }
    EXPECT_EQ(&outer, &CurrentClock());
  }
  EXPECT_EQ(&SystemClock(), &CurrentClock());
}

TEST(VirtualClock, AWaitWithoutEndIsReportedInsteadOfHanging) {
  VirtualClock clock;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 25));
  EXPECT_EQ(25000u, clock.Now());
  // Nothing is scheduled that could set the event, so the clock has no moment to move to.
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(event, INFINITE));
  EXPECT_EQ(ERROR_POSSIBLE_DEADLOCK, GetLastError());
  SetEvent(event);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));  // manual reset: stays set
  CloseHandle(event);
}

}  // namespace
}  // namespace kv::posix
