// How long the driver's exchange can take, as the waiting notice counts it
// down, and how long an answering meter takes.
#include "tools/cli/read/exchange_timing.h"

#include <gtest/gtest.h>

namespace kv::cli {
namespace {

using std::chrono::milliseconds;

TEST(ExchangeTiming, TheLongestExchangeIsTheSendThePollsAndEveryRead) {
  const struct {
    std::size_t request;
    std::int32_t baud;
    std::int32_t timeout;
    milliseconds longest;
  } cases[] = {
      // 5 bytes of 11 bits at 2400 baud: 23 ms; 101 polls of 10 ms; 51 reads of 40 ms.
      {5, 2400, 1000, milliseconds(23 + 1010 + 2040)},
      {17, 2400, 1000, milliseconds(78 + 1010 + 2040)},
      // A time-out of 0 polls once, one of 19 twice.
      {5, 38400, 0, milliseconds(2 + 10 + 2040)},
      {5, 38400, 19, milliseconds(2 + 20 + 2040)},
      {11, 300, 50, milliseconds(404 + 60 + 2040)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LongestExchange(c.request, c.baud, c.timeout), c.longest)
        << c.request << " bytes, " << c.baud << " baud, " << c.timeout << " ms";
  }
}

TEST(ExchangeTiming, AnAnswerStartsWithin330BitTimesAnd50MsAndTakes11BitsAByte) {
  // 330 + 11 bits at 2400 baud: 143 ms, and 50 ms; the notice waits 300 ms at least.
  EXPECT_EQ(AnswerTime(1, 2400), milliseconds(300));
  // 330 + 180 * 11 bits at 2400 baud: 963 ms.
  EXPECT_EQ(AnswerTime(180, 2400), milliseconds(963 + 50));
  // 341 bits at 300 baud: 1137 ms.
  EXPECT_EQ(AnswerTime(1, 300), milliseconds(1137 + 50));
  EXPECT_EQ(AnswerTime(180, 256000), milliseconds(300));
}

}  // namespace
}  // namespace kv::cli
