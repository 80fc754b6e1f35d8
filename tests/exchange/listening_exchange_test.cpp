// The exchange a line scan listens with: everything that arrives within the
// listening time after the request, and whatever is still coming then, on the
// virtual line and clock.
#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace kv::test {
namespace {

constexpr std::uint32_t kListenMs = 213;  // 2400 baud: 330 bit times + 50 ms + 25 ms
constexpr Micros kByte2400 = 4583;        // 11 bit times
const std::vector<std::uint8_t> kSelect = {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x94, 0x16};

class ListeningExchange : public ExchangeFixture {
 protected:
  int Listen(std::uint32_t listenMs = kListenMs, std::uint32_t capacity = 512) {
    reply = kSelect;
    const int result = driver.ExchangeListening(reply, listenMs, capacity, &lineErrors);
    length = LengthOf(reply);
    return result;
  }
  // When the request had left the line.
  Micros Sent() const { return line.transmitted().back().completed; }

  std::uint32_t lineErrors = 0xFFFFFFFF;
};

TEST_F(ListeningExchange, SilentLineEndsOneQuietReadAfterTheListeningTime) {
  Open();
  for (std::uint32_t listenMs : {0u, 100u, kListenMs, 1000u}) {
    SCOPED_TRACE(listenMs);
    EXPECT_EQ(Listen(listenMs), 1);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(lineErrors, 0u);
    EXPECT_STREQ(driver.GetErrorText(), "OK");
    // Reads of a 10 ms pause and a 30 ms window: the first to end past the
    // listening time, and one read window at least, ends it.
    const Micros until = std::max<Micros>(listenMs, 30) * kMs;
    EXPECT_GE(clock.Now() - Sent(), until);
    EXPECT_LT(clock.Now() - Sent(), until + 41 * kMs);
  }
}

// Meters on one line answering a request each after its own delay.
class SeveralAnswers final : public posix::LinePeer {
 public:
  SeveralAnswers(posix::VirtualLine& line, std::vector<Micros> delays)
      : line_(line), delays_(std::move(delays)) {
    line_.AttachPeer(this);
  }
  ~SeveralAnswers() override { line_.AttachPeer(nullptr); }
  void OnReceive(std::span<const BYTE>, Micros time) override {
    for (Micros delay : delays_) line_.Deliver(std::vector<BYTE>{0xE5}, time + delay);
  }

 private:
  posix::VirtualLine& line_;
  std::vector<Micros> delays_;
};

TEST_F(ListeningExchange, EveryAnswerWithinTheListeningTimeIsGathered) {
  struct Case {
    const char* what;
    std::vector<Micros> delays;  // of one E5 each
  };
  const Case cases[] = {
      {"at once", {1 * kMs}},
      {"as late as allowed", {(kListenMs - 1) * kMs}},
      {"two answers far apart", {5 * kMs, 180 * kMs}},
      {"three", {5 * kMs, 60 * kMs, 200 * kMs}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeveralAnswers meters(line, c.delays);
    EXPECT_EQ(Listen(), 1);
    EXPECT_EQ(reply, Bytes(c.delays.size(), 0xE5));
    EXPECT_EQ(length, static_cast<std::int32_t>(c.delays.size()));
    // Done once the last answer is in and a read has found the line quiet.
    EXPECT_LT(clock.Now() - Sent(), (kListenMs + 30 + 45) * kMs);
  }
}

TEST_F(ListeningExchange, AnswerAfterTheListeningTimeIsNotTakenNowAndIsDiscardedByTheNext) {
  Open();
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = (kListenMs + 400) * kMs});
  EXPECT_EQ(Listen(), 1);
  EXPECT_EQ(length, 0);
  clock.Advance(1000 * kMs);
  ASSERT_EQ(line.queuedInput(), 1u);
  EXPECT_EQ(Listen(), 1);
  EXPECT_EQ(length, 0);
}

TEST_F(ListeningExchange, FrameThatRunsPastTheListeningTimeIsGatheredWhole) {
  const struct {
    std::int32_t baudIndex;
    Micros byteTime;
    std::uint32_t listenMs;
  } rates[] = {
      {4, kByte2400, kListenMs},
      {1, 36667, kListenMs},  // 300 baud: a byte every 37 ms
      {12, 96, 1},            // 115200 baud: the line is faster than the reads, and the wait short
  };
  int request = 0;
  for (const auto& rate : rates) {
    SCOPED_TRACE(rate.byteTime);
    Open(1000, 0, rate.baudIndex);
    const auto frame = LongFrame(217);
    peer.AnswerRequest(++request,
                       {.bytes = frame, .delay = 20 * kMs, .chunk = 1, .interval = rate.byteTime});
    EXPECT_EQ(Listen(rate.listenMs), 1);
    EXPECT_EQ(reply, frame);
    // It ends once the line has been quiet: three character times, one read
    // window at least; reads of ten bytes after a 10 ms pause may lag behind.
    const Micros lastByte = Sent() + 20 * kMs + 216 * rate.byteTime;
    EXPECT_GE(clock.Now(), lastByte + std::max<Micros>(30 * kMs, 3 * rate.byteTime));
    EXPECT_LT(clock.Now(), std::max(lastByte, Sent() + 240 * kMs) + 3 * rate.byteTime + 80 * kMs);
    ASSERT_EQ(driver.CloseDevice(0), 1);
  }
}

TEST_F(ListeningExchange, KeepsNoMoreThanItsCapacity) {
  Open();
  peer.AnswerRequest(
      1, {.bytes = Bytes(100, 0x55), .delay = 5 * kMs, .chunk = 1, .interval = kByte2400});
  EXPECT_EQ(Listen(kListenMs, 37), 1);
  EXPECT_EQ(reply, Bytes(37, 0x55));
  EXPECT_EQ(length, 37);
}

TEST_F(ListeningExchange, LineThatNeverFallsQuietEndsAfterTheCapacitysLineTime) {
  Open();
  // A byte every 20 ms for a minute: never three quiet character times.
  peer.AnswerRequest(
      1, {.bytes = Bytes(3000, 0x55), .delay = 5 * kMs, .chunk = 1, .interval = 20 * kMs});
  EXPECT_EQ(Listen(kListenMs, 512), 1);
  EXPECT_GT(length, 100);
  EXPECT_LT(length, 512);
  // 512 bytes take 2347 ms at 2400 baud; the quiet time is 30 ms.
  const Micros limit = (kListenMs + 2347 + 30) * kMs;
  EXPECT_GE(clock.Now() - Sent(), limit);
  EXPECT_LT(clock.Now() - Sent(), limit + 45 * kMs);
}

TEST_F(ListeningExchange, WhatWaitedOnTheLineBeforeTheRequestIsNotItsAnswer) {
  Open();
  line.Deliver(std::vector<BYTE>{0xE5, 0xE5}, clock.Now());
  ASSERT_EQ(line.queuedInput(), 2u);
  EXPECT_EQ(Listen(), 1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Count(Call::kPurgeComm), 1u);
}

TEST_F(ListeningExchange, FailedSendFailsWithTheWriteStatusAndThePortsError) {
  Open();
  line.InjectFault({.call = Call::kWriteFile, .error = ERROR_GEN_FAILURE});
  EXPECT_EQ(Listen(), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(driver.port()->lastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_STRNE(driver.GetErrorText(), "OK");
}

TEST_F(ListeningExchange, ClosedPortFails) {
  Open();
  ASSERT_EQ(driver.CloseDevice(0), 1);
  EXPECT_EQ(Listen(), 0);
  EXPECT_EQ(driver.port()->lastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A converter's local echo of the request is no answer: it is dropped and
// takes none of the capacity.
TEST_F(ListeningExchange, AnEchoOfTheRequestIsDroppedAndTakesNoneOfTheCapacity) {
  Open();
  line.DeliverPaced(kSelect, clock.Now());
  peer.AnswerRequest(1, {.bytes = Bytes(20, 0x55), .delay = 5 * kMs, .chunk = 1,
                         .interval = kByte2400});
  EXPECT_EQ(Listen(kListenMs, 20), 1);
  EXPECT_EQ(reply, Bytes(20, 0x55));
  EXPECT_EQ(length, 20);
  EXPECT_EQ(lineErrors, 0u);
}

// The port's receive errors while the answers came are reported with them.
TEST_F(ListeningExchange, LineErrorsDuringTheAnswersAreReported) {
  Open();
  line.FlagLineErrors(CE_OVERRUN, clock.Now());  // before the request: not its answer's
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 5 * kMs, .lineErrors = CE_RXPARITY});
  EXPECT_EQ(Listen(), 1);
  EXPECT_EQ(reply, Bytes(1, 0xE5));
  EXPECT_EQ(lineErrors, CE_RXPARITY);
}

}  // namespace
}  // namespace kv::test
