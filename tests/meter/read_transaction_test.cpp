// The M-Bus read transaction against scripted answers: the telegrams sent,
// the global readout request once, and how each reply length is judged.
#include <gtest/gtest.h>

#include <algorithm>

#include "meter_fixture.h"
#include "scripted_peer.h"
#include "tools/simulator/meter_readout.h"

namespace kv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// posix::Micros counts microseconds, so a delay of 5 * kMs is 5000, or 5 ms of virtual time.
constexpr posix::Micros kMs = 1000;

// Runs the driver's telegram exchange directly, without register parsing or decoding, against
// answers scripted by request number. The peer numbers requests from 1 while Sent() indexes from
// 0, so the answer to request 3 belongs to Sent(2). A request with no scripted answer meets
// silence, which is how the tests provoke a failed step.
class ReadTransaction : public MeterFixture {
 protected:
  posix::ScriptedPeer peer{line};

  // The length is taken whatever the result, so a test can also check what a failed transaction
  // left in the buffer.
  int Transact(std::int32_t device = 12345678) {
    const int result = driver.ReadTelegram(device, buffer);
    length = LengthOf(buffer);
    return result;
  }
  // Uses at(), so a telegram that was never sent throws instead of reading past the end of the
  // log.
  Bytes Sent(std::size_t i) const { return line.transmitted().at(i).bytes; }

  ExchangeBuffer buffer;
  std::int32_t length = 0;
};

// The length byte 0x05 counts 0x43 to 0x7E. The check byte is the sum of those five modulo 256:
// 0x43 + 0xFE + 0x51 + 0x7F + 0x7E = 0x28F, which leaves 0x8F.
const Bytes kList = {0x68, 0x05, 0x05, 0x68, 0x43, 0xFE, 0x51, 0x7F, 0x7E, 0x8F, 0x16};
// Short frame without length bytes; its check byte is 0x5B + 0xFD = 0x158, cut to 0x58.
const Bytes kRead = {0x10, 0x5B, 0xFD, 0x58, 0x16};

struct SelectCase {
  std::int32_t device;
  Bytes telegram;
};

// The address goes out as four BCD bytes, lowest digit pair first: 12345678 becomes 78 56 34 12,
// and 1234 is padded to 34 12 00 00. The check byte follows the address: for device 0 the eleven
// counted bytes sum to 0x58E, giving 0x8E.
TEST_F(ReadTransaction, SelectTelegramCarriesTheAddressAsBcd) {
  const SelectCase cases[] = {
      {12345678, {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                  0xFF, 0xFF, 0xA2, 0x16}},
      {0, {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
           0xFF, 0x8E, 0x16}},
      {1234, {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
              0xFF, 0xD4, 0x16}},
      {99999999, {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0x99, 0x99, 0x99, 0x99, 0xFF, 0xFF,
                  0xFF, 0xFF, 0xF2, 0x16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // Telegrams accumulate over the loop, so each case is judged by the one it adds.
    const std::size_t first = telegrams();
    Transact(c.device);  // silent line: the select fails, nothing more is sent
    ASSERT_EQ(telegrams(), first + 1);
    EXPECT_EQ(Sent(first), c.telegram);
  }
}

// The first transaction uses requests 1 to 3 (select, list, read), the second only 4 and 5
// (select, read), because listPending has dropped to 0. If the list were sent again, the second
// would need a sixth telegram.
TEST_F(ReadTransaction, FirstTransactionSendsTheGlobalReadoutRequestOnce) {
  const Bytes reply = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16};
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(2, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(3, {.bytes = reply, .delay = 5 * kMs})
      .AnswerRequest(4, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(5, {.bytes = reply, .delay = 5 * kMs});
  ASSERT_EQ(Transact(), 1);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), reply);
  ASSERT_EQ(telegrams(), 3u);
  EXPECT_EQ(Sent(1), kList);
  EXPECT_EQ(Sent(2), kRead);
  EXPECT_EQ(driver.slots().listPending, 0);
  ASSERT_EQ(Transact(), 1);
  ASSERT_EQ(telegrams(), 5u);
  // 17 bytes is the select: 4 header bytes, 11 counted bytes, check byte and stop byte.
  EXPECT_EQ(Sent(3).size(), 17u);
  EXPECT_EQ(Sent(4), kRead);
}

// Neither 0x00 nor 0xA5 is the usual 0xE5, yet both let the exchange go on. The reply of five 0x11
// bytes is no valid frame either: at this level only its length is judged.
TEST_F(ReadTransaction, AnyAcknowledgementByteCounts) {
  peer.AnswerRequest(1, {.bytes = {0x00}, .delay = 5 * kMs})
      .AnswerRequest(2, {.bytes = {0xA5}, .delay = 5 * kMs})
      .AnswerRequest(3, {.bytes = Bytes(5, 0x11), .delay = 5 * kMs});
  EXPECT_EQ(Transact(), 1);
  EXPECT_EQ(length, 5);
}

TEST_F(ReadTransaction, SilentSelectFailsWithStatus5AndKeepsTheRequestDue) {
  EXPECT_EQ(Transact(), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  // The list was never reached, so it must stay due for the next transaction.
  EXPECT_EQ(driver.slots().listPending, 1);
  EXPECT_EQ(telegrams(), 1u);
}

TEST_F(ReadTransaction, BytesLeftOnTheLineAreNotTakenForTheAcknowledgement) {
  // A late answer from an earlier exchange is waiting; the meter asked for
  // now is absent.
  line.Deliver(Bytes{0xE5, 0x68}, clock.Now());
  EXPECT_EQ(Transact(), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_EQ(telegrams(), 1u);  // the select went unanswered
  // The two stale bytes must not turn up in the buffer as a reply either.
  EXPECT_EQ(length, 0);
}

// Request 2 has no answer, so the first transaction ends after two telegrams. The pending flag is
// cleared all the same, and the second transaction goes from select (request 3) straight to read
// (request 4).
TEST_F(ReadTransaction, FailedGlobalReadoutRequestIsNotRepeated) {
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(3, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(4, {.bytes = Bytes(5, 0x11), .delay = 5 * kMs});
  EXPECT_EQ(Transact(), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_EQ(driver.slots().listPending, 0);
  EXPECT_EQ(Transact(), 1);
  ASSERT_EQ(telegrams(), 4u);
  EXPECT_EQ(Sent(3), kRead);
}

TEST_F(ReadTransaction, ClassTwoReplyNeedsFiveBytes) {
  for (std::size_t size : {4u, 5u}) {
    SCOPED_TRACE(size);
    // Request numbers run on across both passes. The first starts at 0 and includes the list, so
    // its read is request 3; the second starts at 3 and has no list, so its read is request 5.
    const int base = static_cast<int>(peer.requests().size());
    peer.AnswerRequest(base + 1, {.bytes = {0xE5}, .delay = 5 * kMs});
    if (base == 0) peer.AnswerRequest(base + 2, {.bytes = {0xE5}, .delay = 5 * kMs});
    peer.AnswerRequest(base + (base == 0 ? 3 : 2), {.bytes = Bytes(size, 0x11), .delay = 5 * kMs});
    EXPECT_EQ(Transact(), size == 5 ? 1 : 0);
    // A reply that is too short is still reported with its real length, 4, although the
    // transaction fails.
    EXPECT_EQ(length, static_cast<std::int32_t>(size));
  }
}

TEST_F(ReadTransaction, AddressesBeyondEightDigitsAreRefusedBeforeSending) {
  // 100000000 is the first value that no longer fits the eight BCD digits of the select telegram;
  // a negative number has no BCD form at all.
  for (std::int32_t device : {100000000, 268435455, -1}) {
    EXPECT_EQ(Transact(device), 0);
    EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  }
  EXPECT_EQ(telegrams(), 0u);
  // The 5 is a marker: a refused text must leave the caller's value as it was.
  std::int32_t parsed = 5;
  EXPECT_EQ(driver.ParseDeviceAddress("100000000", &parsed), 0);
  EXPECT_EQ(parsed, 5);
  EXPECT_EQ(driver.ParseDeviceAddress("99999999", &parsed), 1);
}

TEST_F(ReadTransaction, FramesAreTracedWithTheirLabels) {
  struct Entry {
    std::string label;
    Bytes bytes;
  };
  std::vector<Entry> trace;
  // The lambda captures nothing and reaches the vector through the context pointer. It copies the
  // bytes, so the entries do not depend on the driver's buffer afterwards.
  driver.SetTraceSink(
      [](void* context, const char* label, const std::uint8_t* bytes, std::int32_t count) {
        static_cast<std::vector<Entry>*>(context)->push_back({label, Bytes(bytes, bytes + count)});
      },
      &trace);
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(2, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(3, {.bytes = Bytes(6, 0x22), .delay = 5 * kMs});
  ASSERT_EQ(Transact(), 1);
  const char* labels[] = {"Select Send", "Select Receive", "List Send",
                          "List Receive", "Read Send",   "Read Receive"};
  ASSERT_EQ(trace.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(trace[i].label, labels[i]);
  EXPECT_EQ(trace[1].bytes, Bytes{0xE5});
  EXPECT_EQ(trace[4].bytes, kRead);
  EXPECT_EQ(trace[5].bytes, Bytes(6, 0x22));
}

// A reply during which the port reports a line error decodes nothing: the
// flags of a byte received broken or lost (CE_*) fail the class 2 step. The
// acknowledgements stay answered by any byte, broken or not.
struct LineErrorCase {
  const char* name;
  int request;  // which telegram's answer is flagged: 1 select, 2 list, 3 read
  DWORD errors;
  bool perReply;  // flagged without a byte while the reply comes, not on its bytes
  bool delivered;
};

TEST_F(ReadTransaction, LineErrorsDuringTheReplyFailItAndNothingIsDecoded) {
  // A complete, decodable readout, so where a case fails, the flagged error is the only cause; the
  // delivered cases show that the same frame passes.
  const Bytes reply = sim::BuildReadout(sim::MeterIdentity{}, 0).frame;
  const LineErrorCase cases[] = {
      {"parity error in the reply", 3, CE_RXPARITY, false, false},
      {"framing error in the reply", 3, CE_FRAME, false, false},
      {"overrun while the reply comes", 3, CE_OVERRUN, true, false},
      {"input queue overflow while the reply comes", 3, CE_RXOVER, true, false},
      {"parity error in the select's acknowledgement", 1, CE_RXPARITY, false, true},
      {"framing error in the list's acknowledgement", 2, CE_FRAME, false, true},
      {"a break is no receive error of the reply", 3, 0x10, true, true},
  };
  for (const LineErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver has the list still due, so in each case the requests are again 1 select, 2
    // list, 3 read. Its slots are also empty, which the checks for undecoded values rely on.
    MeterDriver fresh;
    // The fixture's driver holds the port and must give it up before another can open it. It is
    // reopened at the end of each pass, so that this close succeeds again in the next.
    ASSERT_EQ(driver.CloseDevice(0), 1);
    setup.portToken = 0;
    ASSERT_EQ(fresh.OpenDevice(&setup), 1);
    posix::ScriptedPeer answers(line);
    const Bytes sent[] = {{0xE5}, {0xE5}, reply};
    for (int r = 1; r <= 3; ++r) {
      posix::ScriptedPeer::Answer a{.bytes = sent[r - 1], .delay = 5 * kMs};
      // One byte at 8E1 takes 11 bits, and 11 / 2400 s is about 4583 microseconds. Sent byte by
      // byte, the reply lasts long enough for an error to be flagged in the middle of it.
      if (r == 3) a.chunk = 1, a.interval = 4583;  // paced at 2400 baud
      if (r == c.request && !c.perReply) a.lineErrors = c.errors;
      answers.AnswerRequest(r, a);
    }
    if (c.perReply) {
      // While the reply is under way: after the list's wait, well inside the read.
      line.FlagLineErrors(c.errors, clock.Now() + 600 * kMs);
    }
    RegisterAddress a{};
    a.dataType = kTypeFloat;
    ASSERT_EQ(fresh.ParseRegisterAddress("PARA1", &a), 1);
    std::int32_t device = 12345678;
    EXPECT_EQ(fresh.ReadRegister(&device, &a, &value), c.delivered ? 1 : 0);
    ASSERT_EQ(answers.requests().size(), 3u);
    if (!c.delivered) {
      EXPECT_STREQ(fresh.GetErrorText(), StatusMessage(kStatusReadFailed));
      // No fresh flag set and each unit factor still 0 means that the reply was rejected whole,
      // not decoded up to the error.
      EXPECT_EQ(std::count(fresh.slots().freshFlags, fresh.slots().freshFlags + kValueSlotCount, 1), 0);
      EXPECT_EQ(std::count(fresh.slots().unitFactors, fresh.slots().unitFactors + kValueSlotCount, 0),
                static_cast<long>(kValueSlotCount))
          << "nothing of the reply was decoded";
    }
    ASSERT_EQ(fresh.CloseDevice(0), 1);
    setup.portToken = 0;
    ASSERT_EQ(driver.OpenDevice(&setup), 1);
  }
}

}  // namespace
}  // namespace kv::test
