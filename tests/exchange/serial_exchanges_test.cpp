/*
 * Runs the polled, sized, event-driven and bounded exchanges on the virtual line and checks their
 * results, replies, status texts, port calls and RTS timing. A test opens the port, scripts the
 * peer or a fault where it needs one, runs an exchange and then reads the call log. Open clears
 * that log, so the counts cover the exchange alone. Tests that loop close the device before
 * opening it again, while the line, the peer and its list of requests live on through the rounds.
 */
#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace kv::test {
namespace {

using Exchange = int (CDeviceDriver::*)(ExchangeBuffer&, std::int32_t&, std::int32_t*,
                                        std::int32_t*);

class SerialExchanges : public ExchangeFixture {
 protected:
  const std::vector<std::uint8_t> request = {0x10, 0x40, 0x01, 0x41, 0x16};

  // The exchange takes the request from `reply` and leaves the answer there, so each run copies
  // the request in afresh. With null time-outs ExchangeOnEvent waits for the time-out given to
  // Open.
  int Run(Exchange exchange, std::int32_t* readTimeout = nullptr,
          std::int32_t* writeTimeout = nullptr) {
    reply = request;
    length = static_cast<std::int32_t>(reply.size());
    return (driver.*exchange)(reply, length, readTimeout, writeTimeout);
  }
};

struct Variant {
  const char* name;
  Exchange exchange;
};

const Variant kPolledVariants[] = {{"ExchangePolled", &CDeviceDriver::ExchangePolled},
                                   {"ExchangeSized", &CDeviceDriver::ExchangeSized}};

TEST_F(SerialExchanges, PolledVariantsFailWithStatus6AfterTheirPollCycles) {
  // Time-out in ms and poll cycles: the counts follow timeout / 10 + 1 in whole numbers, so 0
  // still polls once, 19 gives 1 + 1 = 2 and 1000 gives 101.
  const std::pair<std::int32_t, std::size_t> cases[] = {{0, 1}, {19, 2}, {1000, 101}};
  for (const auto& variant : kPolledVariants) {
    for (const auto& [timeout, cycles] : cases) {
      SCOPED_TRACE(std::string(variant.name) + " timeout " + std::to_string(timeout));
      Open(timeout);
      EXPECT_EQ(Run(variant.exchange), 0);
      EXPECT_EQ(length, 0);
      EXPECT_TRUE(reply.empty());
      // A silent line ends with the same status as a failed send here; ExchangeOnEvent reports
      // kStatusReadFailed instead.
      EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusWriteFailed));
      EXPECT_EQ(Count(Call::kClearCommError), cycles);
      EXPECT_EQ(Count(Call::kReadFile), 0u);
      driver.CloseDevice(0);
    }
  }
}

TEST_F(SerialExchanges, PolledVariantsPurgeStaleInputBeforeSending) {
  for (const auto& variant : kPolledVariants) {
    SCOPED_TRACE(variant.name);
    Open();
    // These bytes are queued before the request goes out; without the purge the reply would start
    // with AA BB.
    line.Deliver(std::vector<BYTE>{0xAA, 0xBB}, clock.Now());
    const std::vector<BYTE> answer = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16};
    // The peer numbers requests across both rounds, so the second variant's answer belongs to
    // request 2.
    peer.AnswerRequest(static_cast<int>(peer.requests().size()) + 1,
                       {.bytes = answer, .delay = 5 * kMs});
    EXPECT_EQ(Run(variant.exchange), 1);
    EXPECT_EQ(reply, answer);
    EXPECT_EQ(length, static_cast<std::int32_t>(answer.size()));
    EXPECT_STREQ(driver.GetErrorText(), "OK");
    EXPECT_EQ(clock.log().Of(Call::kPurgeComm).at(0).argument, 15u);  // TXABORT|RXABORT|TXCLEAR|RXCLEAR
    driver.CloseDevice(0);
  }
}

TEST_F(SerialExchanges, PolledReadsTenByteChunksUntilAReadBringsNothing) {
  Open();
  const auto answer = LongFrame(25);
  peer.AnswerRequest(1, {.bytes = answer, .delay = 5 * kMs});
  EXPECT_EQ(Run(&CDeviceDriver::ExchangePolled), 1);
  EXPECT_EQ(reply, answer);
  const auto reads = clock.log().Of(Call::kReadFile);
  ASSERT_EQ(reads.size(), 4u);  // 10 + 10 + 5 + nothing
  for (const auto& read : reads) EXPECT_EQ(read.argument, kChunkBytes);
  // The third read came back short, with 5 of 10 bytes, and did not end the exchange; this empty
  // one did.
  EXPECT_EQ(reads[3].transferred, 0u);
}

TEST_F(SerialExchanges, SizedReadsWhatTheQueueAnnouncedFirst) {
  Open();
  const auto answer = LongFrame(25);
  peer.AnswerRequest(1, {.bytes = answer, .delay = 5 * kMs});
  EXPECT_EQ(Run(&CDeviceDriver::ExchangeSized), 1);
  EXPECT_EQ(reply, answer);
  const auto reads = clock.log().Of(Call::kReadFile);
  ASSERT_EQ(reads.size(), 2u);
  // The first read asks for the whole queue, beyond the ten bytes that cap the later one.
  EXPECT_EQ(reads[0].argument, 25u);
  EXPECT_EQ(reads[1].argument, 0u);  // min(queue, 10) of an empty queue
}

TEST_F(SerialExchanges, OnEventGathersTheReplyAfterTheReceivedCharacterEvent) {
  Open();
  const auto answer = LongFrame(14);
  peer.AnswerRequest(1, {.bytes = answer, .delay = 20 * kMs});
  EXPECT_EQ(Run(&CDeviceDriver::ExchangeOnEvent), 1);
  EXPECT_EQ(reply, answer);
  EXPECT_STREQ(driver.GetErrorText(), "OK");
}

TEST_F(SerialExchanges, OnEventWaitsForTheHostTimeoutOrTheGivenOne) {
  Open(50);
  Micros start = clock.Now();
  EXPECT_EQ(Run(&CDeviceDriver::ExchangeOnEvent), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_TRUE(reply.empty());
  const Micros sent = line.transmitted().back().completed;
  EXPECT_GE(clock.Now(), sent + 50 * kMs - kMs);
  EXPECT_LT(clock.Now(), sent + 60 * kMs);

  std::int32_t readTimeout = 300;
  std::int32_t writeTimeout = 1000;
  start = clock.Now();
  EXPECT_EQ(Run(&CDeviceDriver::ExchangeOnEvent, &readTimeout, &writeTimeout), 0);
  EXPECT_GE(clock.Now() - start, 300 * kMs);
  // Timed from before the send: five request bytes of 4.583 ms take about 23 ms, which with the
  // 300 ms wait makes 323. Waiting for the 50 ms given to Open, or for the write time-out of 1000
  // ms, would miss this range.
  EXPECT_LT(clock.Now() - start, 340 * kMs);
}

TEST_F(SerialExchanges, OnEventWithoutTheReceivedCharacterBitSucceedsEmpty) {
  Open();
  // The mask leaves out EV_RXCHAR, so the exchange has no received character to act on and returns
  // success without a read.
  ASSERT_EQ(driver.port()->SetWaitMask(EV_TXEMPTY), 0u);
  EXPECT_EQ(Run(&CDeviceDriver::ExchangeOnEvent), 1);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(Count(Call::kReadFile), 0u);
}

TEST_F(SerialExchanges, FailedSendGivesStatus6AnEmptyReplyAndLeavesRtsRaised) {
  Open(1000, 1);
  line.InjectFault({.call = Call::kWriteFile, .error = ERROR_GEN_FAILURE});
  EXPECT_EQ(Run(&CDeviceDriver::ExchangePolled), 0);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusWriteFailed));
  EXPECT_TRUE(line.rts());
}

TEST_F(SerialExchanges, RtsFramesTheRequestAndDropsFiveMillisecondsAfterItsLastByte) {
  for (std::int16_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Open(100, mode);
    // The answer comes 2 ms after the request, while RTS is still held, so an early answer must
    // not shorten the hold.
    peer.AnswerRequest(static_cast<int>(peer.requests().size()) + 1,
                       {.bytes = {0xE5}, .delay = 2 * kMs});
    Bounded();
    const auto escapes = clock.log().Of(Call::kEscapeCommFunction);
    ASSERT_EQ(escapes.size(), 2u);
    const auto& sent = line.transmitted().back();
    EXPECT_EQ(escapes[0].argument, static_cast<DWORD>(SETRTS));
    // RTS has to be up by the time the first byte starts, or the request would begin with the line
    // low.
    EXPECT_LE(escapes[0].time, sent.started);
    EXPECT_EQ(escapes[1].argument, static_cast<DWORD>(CLRRTS));
    // The line itself: low again once the hold after the last byte is over.
    // The hold counts whole ticks of GetTickCount, so it lasts between four
    // and five milliseconds of real time, never less than four.
    ASSERT_FALSE(line.modemChanges().empty());
    const auto& drop = line.modemChanges().back();
    EXPECT_EQ(drop.line, posix::ModemLine::kRts);
    EXPECT_FALSE(drop.on);
    EXPECT_GE(drop.time, sent.completed + (kRtsHoldMs - 1) * kMs);
    EXPECT_LT(drop.time, sent.completed + (kRtsHoldMs + 1) * kMs);
    EXPECT_FALSE(line.rts());
    driver.CloseDevice(0);
  }
}

TEST_F(SerialExchanges, NoRtsCallsOutsideDirectionControlModes) {
  for (std::int16_t mode : {0, 3}) {
    SCOPED_TRACE(mode);
    Open(100, mode);
    peer.AnswerRequest(static_cast<int>(peer.requests().size()) + 1,
                       {.bytes = {0xE5}, .delay = 2 * kMs});
    Bounded();
    EXPECT_EQ(Count(Call::kEscapeCommFunction), 0u);
    driver.CloseDevice(0);
  }
}

}  // namespace
}  // namespace kv::test
