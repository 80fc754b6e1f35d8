#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace kv::test {
namespace {

class BoundedExchange : public ExchangeFixture {};

constexpr Micros kByte2400 = 4583;  // 11 bit times

struct PollCase {
  std::int32_t timeout;
  std::size_t pollCycles;
};

TEST_F(BoundedExchange, SilentDeviceSucceedsEmptyAfterEveryPollAndFiftyOneReads) {
  // timeout / 10 + 1 polls, as an unsigned division; a negative host value
  // is held to the longest reply time-out.
  const PollCase cases[] = {{0, 1}, {19, 2}, {1000, 101}, {-1, kLongestReplyTimeoutMs / 10 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    Open(c.timeout);
    const Micros start = clock.Now();
    EXPECT_EQ(Bounded(), 1);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_STREQ(driver.GetErrorText(), "OK");
    EXPECT_EQ(Count(Call::kClearCommError), c.pollCycles);
    EXPECT_EQ(Count(Call::kReadFile), static_cast<std::size_t>(kBoundedReadCycles));
    // Each poll is a 10 ms pause; each read a 10 ms pause and a 30 ms read.
    const Micros floor = (c.pollCycles * 10 + kBoundedReadCycles * 40) * kMs;
    EXPECT_GE(clock.Now() - start, floor);
    EXPECT_LT(clock.Now() - start, floor + 100 * kMs);
    ASSERT_EQ(driver.CloseDevice(0), 1);
  }
}

TEST_F(BoundedExchange, StopsAtASingleAcknowledgementByte) {
  Open();
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 3 * kMs});
  EXPECT_EQ(Bounded(), 1);
  ASSERT_EQ(length, 1);
  EXPECT_EQ(reply[0], 0xE5);
  EXPECT_EQ(Count(Call::kReadFile), 1u);
}

TEST_F(BoundedExchange, StopsWhenTheTotalFirstBecomesOneByteInALaterRead) {
  Open(0);  // one poll cycle, then the reads begin on a still silent line
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 100 * kMs});
  EXPECT_EQ(Bounded(), 1);
  ASSERT_EQ(length, 1);
  EXPECT_GT(Count(Call::kReadFile), 1u);
  EXPECT_LT(Count(Call::kReadFile), 10u);
}

TEST_F(BoundedExchange, ShortReplyThatIsNoLongFrameIsCollectedUntilTheFiftyFirstRead) {
  Open();
  peer.AnswerRequest(1, {.bytes = Bytes(30, 0x44), .delay = 5 * kMs, .chunk = 10, .interval = 40 * kMs});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_EQ(reply, Bytes(30, 0x44));
  EXPECT_EQ(Count(Call::kReadFile), static_cast<std::size_t>(kBoundedReadCycles));
}

TEST_F(BoundedExchange, ShortLongFrameEndsAsItsLastByteArrives) {
  Open();
  const auto frame = LongFrame(79);
  // Paced at 2400 baud, 11 bit times a byte: the last byte is in 5 ms +
  // 79 byte times after the request.
  peer.AnswerRequest(1, {.bytes = frame, .delay = 5 * kMs, .chunk = 1, .interval = 4583});
  const Micros start = clock.Now();
  EXPECT_EQ(Bounded(), 1);
  EXPECT_EQ(reply, frame);
  const Micros lastByte = line.transmitted().back().completed + 5 * kMs + 78 * 4583;
  EXPECT_GE(clock.Now(), lastByte);
  // No read waits out its window for bytes that will not come.
  EXPECT_LT(clock.Now(), lastByte + 10 * kMs);
  EXPECT_LT(clock.Now() - start, 500 * kMs);
  EXPECT_LT(Count(Call::kReadFile), 12u);
}

TEST_F(BoundedExchange, BytesBehindALongFrameAreNotGathered) {
  const auto frame = LongFrame(40);
  const auto noise = std::vector<std::uint8_t>{0x0C, 0xFD, 0x1B, 0x99, 0x99, 0x99, 0x99};
  auto answer = frame;
  answer.insert(answer.end(), noise.begin(), noise.end());
  // In one burst: the read that completes the frame could take the noise too.
  const std::size_t chunks[] = {1, 7, 10, answer.size()};
  int request = 0;
  for (std::size_t chunk : chunks) {
    SCOPED_TRACE(chunk);
    Open();
    peer.AnswerRequest(++request, {.bytes = answer, .delay = 5 * kMs, .chunk = chunk, .interval = 20 * kMs});
    EXPECT_EQ(Bounded(), 1);
    EXPECT_EQ(reply, frame);
    EXPECT_EQ(length, 40);
    // The noise is left on the line.
    clock.Advance(1000 * kMs);
    EXPECT_EQ(line.queuedInput(), noise.size());
    ASSERT_EQ(driver.CloseDevice(0), 1);
  }
}

TEST_F(BoundedExchange, StartByteAloneDoesNotEndTheReply) {
  Open(1000, 0, 0);  // 110 baud: a byte every 100 ms, one per read
  const auto frame = LongFrame(20);
  peer.AnswerRequest(1, {.bytes = frame, .delay = 5 * kMs, .chunk = 1, .interval = 100 * kMs});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_EQ(reply, frame);
  EXPECT_EQ(clock.log().Of(Call::kReadFile).front().transferred, 1u);
}

TEST_F(BoundedExchange, TricklingLongFrameIsGivenUpAfterItsLineTimeAndTheReadLimit) {
  Open();
  // A head announcing 255 bytes, then one byte every 1.5 s: never 51 empty
  // reads in a row, so only the time bound ends it.
  const auto frame = LongFrame(261);
  const std::span<const BYTE> head(frame.data(), 4);
  const std::span<const BYTE> body(frame.data() + 4, frame.size() - 4);
  const Micros start = clock.Now();
  const Micros headIn = start + 40 * kMs;  // the 5-byte request takes 23 ms
  line.Deliver(head, headIn);
  line.DeliverChunks(body, headIn + 1500 * kMs, 1, 1500 * kMs);
  EXPECT_EQ(Bounded(), 1);
  ASSERT_GE(length, 4);
  EXPECT_LT(length, 261);
  // 261 bytes take 1197 ms at 2400 baud; the read limit is 51 reads of 40 ms.
  const Micros budget = 1197 * kMs + 51 * 40 * kMs;
  EXPECT_GE(clock.Now(), headIn + budget);
  EXPECT_LT(clock.Now(), headIn + budget + 100 * kMs);
}

TEST_F(BoundedExchange, SteadyStreamStopsInTheReadThatReaches170) {
  Open();
  peer.AnswerRequest(1, {.bytes = Bytes(400, 0x55), .delay = 5 * kMs, .chunk = 7, .interval = 10 * kMs});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_GE(length, kBoundedReplyLimit);
  EXPECT_LT(length, kBoundedReplyLimit + 10);
  EXPECT_EQ(static_cast<std::int32_t>(reply.size()), length);
}

TEST_F(BoundedExchange, LongFrameAboveTheLimitIsCollectedToItsAnnouncedEnd) {
  Open();
  const auto frame = LongFrame(217);
  // Paced at 2400 baud: 11 bit times a byte.
  peer.AnswerRequest(1, {.bytes = frame, .delay = 5 * kMs, .chunk = 1, .interval = 4583});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_EQ(length, 217);
  EXPECT_EQ(reply, frame);
}

TEST_F(BoundedExchange, LongFrameArrivingByteByByteOnASlowLineIsCollectedWhole) {
  Open(1000, 0, 1);  // 300 baud
  const auto frame = LongFrame(217);
  // 300 baud: a byte every 36.7 ms, so most reads bring one byte.
  peer.AnswerRequest(1, {.bytes = frame, .delay = 5 * kMs, .chunk = 1, .interval = 36667});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_EQ(reply, frame);
  EXPECT_GT(Count(Call::kReadFile), 150u);
}

TEST_F(BoundedExchange, CutLongFrameEndsAfterFiftyOneEmptyReadsInARow) {
  Open();
  auto frame = LongFrame(217);
  frame.resize(180);
  peer.AnswerRequest(1, {.bytes = frame, .delay = 5 * kMs, .chunk = 10, .interval = 20 * kMs});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_EQ(reply, frame);
  const auto reads = clock.log().Of(Call::kReadFile);
  ASSERT_GE(reads.size(), 51u);
  for (std::size_t i = reads.size() - 51; i < reads.size(); ++i) EXPECT_EQ(reads[i].transferred, 0u);
  EXPECT_GT(reads[reads.size() - 52].transferred, 0u);
}

TEST_F(BoundedExchange, ReadErrorWithoutBytesFailsWithStatus5KeepingWhatCame) {
  Open();
  peer.AnswerRequest(1, {.bytes = Bytes(30, 0x44), .delay = 5 * kMs, .chunk = 10, .interval = 100 * kMs});
  // The first read brings 10 bytes; the second fails with nothing.
  line.InjectFault({.call = Call::kReadFile, .error = ERROR_GEN_FAILURE, .skip = 1});
  EXPECT_EQ(Bounded(), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(reply, Bytes(10, 0x44));
}

// A port whose device is gone fails its queue count as well as its reads:
// the exchange fails at the first poll, instead of polling out the time-out.
TEST_F(BoundedExchange, PortThatCannotCountItsInputFailsWithoutWaitingOutTheTimeout) {
  Open(1000);
  line.InjectFault({.call = Call::kClearCommError, .error = ERROR_DEVICE_REMOVED});
  line.InjectFault({.call = Call::kReadFile, .error = ERROR_DEVICE_REMOVED});
  const Micros start = clock.Now();
  EXPECT_EQ(Bounded(), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_EQ(Count(Call::kClearCommError), 1u);
  EXPECT_EQ(driver.port()->lastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  EXPECT_LT(clock.Now() - start, 100 * kMs) << "not the 101 poll cycles of a 1000 ms time-out";
}

TEST_F(BoundedExchange, ReadErrorWithBytesEndsWithSuccessWithoutThem) {
  Open();
  peer.AnswerRequest(1, {.bytes = Bytes(40, 0x44), .delay = 5 * kMs, .chunk = 4, .interval = 10 * kMs});
  line.InjectFault(
      {.call = Call::kReadFile, .error = ERROR_GEN_FAILURE, .atCompletion = true, .skip = 1});
  EXPECT_EQ(Bounded(), 1);
  EXPECT_STREQ(driver.GetErrorText(), "OK");
  const auto reads = clock.log().Of(Call::kReadFile);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_GT(reads[1].transferred, 0u);  // the failed read did bring bytes
  EXPECT_EQ(reads[1].completionError, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(length, static_cast<std::int32_t>(reads[0].transferred));
  EXPECT_EQ(reply, Bytes(reads[0].transferred, 0x44));
}

TEST_F(BoundedExchange, StaleInputBecomesPartOfTheReply) {
  Open();
  line.Deliver(std::vector<BYTE>{0xAA, 0xBB}, clock.Now());
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 3 * kMs});
  EXPECT_EQ(Bounded(), 1);
  ASSERT_GE(length, 2);
  EXPECT_EQ(reply[0], 0xAA);
  EXPECT_EQ(reply[1], 0xBB);
}

TEST_F(BoundedExchange, WithoutAPortFailsWithStatus5AndLeavesTheRequest) {
  Open();
  driver.SetNoPort(1);
  EXPECT_EQ(Bounded({1, 2, 3}), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(reply, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_TRUE(line.transmitted().empty());
}

// A converter's local echo: the request comes back, paced as it went out,
// ahead of the answer. An exact copy at the head is dropped before the reply
// is judged; the rules for the one-byte acknowledgement, 170 bytes and the
// long frame apply to what follows. What is not an exact copy stays.
struct EchoCase {
  const char* name;
  std::vector<std::uint8_t> echo;    // what comes back first, paced at 2400 baud
  std::vector<std::uint8_t> answer;  // then, 5 ms after the echo
  std::vector<std::uint8_t> reply;   // what the exchange returns
  std::size_t mostReads;
};

TEST_F(BoundedExchange, AnExactEchoOfTheRequestIsDroppedAndWhatFollowsIsJudged) {
  const std::vector<std::uint8_t> request = {0x10, 0x5B, 0xFD, 0x58, 0x16};
  const auto frame217 = LongFrame(217);
  const auto frame79 = LongFrame(79);
  std::vector<std::uint8_t> wrongCopy = request;
  wrongCopy[2] = 0xFE;
  auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const EchoCase cases[] = {
      {"echo and acknowledgement", request, {0xE5}, {0xE5}, 3},
      {"echo and a 217-byte frame, read whole", request, frame217, frame217, 40},
      {"echo and a 79-byte frame, ended by its length", request, frame79, frame79, 16},
      {"echo alone: no reply", request, {}, {}, static_cast<std::size_t>(kBoundedReadCycles)},
      {"a changed copy is no echo", wrongCopy, {0xE5}, joined(wrongCopy, {0xE5}),
       static_cast<std::size_t>(kBoundedReadCycles)},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    // The echo begins as the request does, byte for byte behind it.
    const Micros sendStart = clock.Now();
    line.DeliverPaced(c.echo, sendStart);
    peer.AnswerRequest(static_cast<int>(peer.requests().size()) + 1,
                       {.bytes = c.answer, .delay = 5 * kMs, .chunk = 1, .interval = kByte2400});
    EXPECT_EQ(Bounded(request), 1);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(length, static_cast<std::int32_t>(c.reply.size()));
    EXPECT_LE(Count(Call::kReadFile), c.mostReads);
    ASSERT_EQ(driver.CloseDevice(0), 1);
  }
}

// On a slow line the first read may hold the echo's first byte alone: that
// is no acknowledgement while the rest of the echo still comes.
TEST_F(BoundedExchange, APartialEchoIsNotTakenForTheAcknowledgement) {
  Open(0, 0, 1);  // 300 baud: 36.7 ms a byte, one poll cycle
  const std::vector<std::uint8_t> request = {0x10, 0x5B, 0xFD, 0x58, 0x16};
  const Micros byte300 = 36667;
  line.DeliverChunks(request, clock.Now() + 40 * kMs, 1, byte300);  // late behind the send
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 200 * kMs});
  EXPECT_EQ(Bounded(request), 1);
  EXPECT_EQ(reply, std::vector<std::uint8_t>{0xE5});
}

}  // namespace
}  // namespace kv::test
