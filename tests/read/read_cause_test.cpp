// Why a register read failed, judged from the transaction it ran: the
// exchange that went unanswered, the fault of the reply, or the records the
// reply lacks.
#include "tools/cli/read/read_cause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/sample_telegrams.h"

namespace kv::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Transactions are put together by hand and given to CauseOfFailedRead, which must return the
// right kind and the exact text. Answered, Of and ReadAnswered build them from single exchanges,
// in the order in which a read runs: selection, an optional global readout, then the data request.
// The cases follow that order, from no exchange at all, through unanswered steps and damaged
// replies, to intact replies without the wanted record. This number is the meter that the replies
// are expected to come from.
constexpr std::uint32_t kMeter = 0x12345678;

// An empty reply stands for silence after the exchange ended. An exchange still running has
// std::nullopt instead and is written out in its case, because the two lead to different causes.
Exchange Answered(ExchangeStep step, Bytes reply) { return {step, {0x10}, std::move(reply)}; }

Transaction Of(std::vector<Exchange> exchanges) { return {std::move(exchanges)}; }

// The selection is acknowledged with E5 first, so whatever is wrong lies in the reply to the data
// request.
Transaction ReadAnswered(Bytes reply) {
  return Of(
      {Answered(ExchangeStep::kSelect, {0xE5}), Answered(ExchangeStep::kRead, std::move(reply))});
}

// Holds energy and nothing else, so it serves both as the intact reply that lacks PARA6 and Time4
// and as the base for the cut and the damaged one.
const Bytes kEnergyOnly = test::RspUd(Bytes{0x0E, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
// Energy as a 32-bit integer in kWh, volume in L: records of another make,
// none of which the driver's patterns look for.
const Bytes kOtherLayout =
    test::RspUd(Bytes{0x04, 0x06, 0x11, 0x22, 0x33, 0x14, 0x04, 0x13, 0x21, 0x32, 0x43, 0x15});

TEST(ReadCause, NamesTheExchangeOrTheReplyThatFailed) {
  Bytes badChecksum = kEnergyOnly;
  // The last byte of a long frame is its stop byte and the one before it the checksum, so this
  // spoils the sum and leaves the data as it was.
  badChecksum[badChecksum.size() - 2] ^= 0x01;
  // In the noise row the 0x68 comes after a zero byte and so does not count as a start. The cut
  // row keeps 12 bytes, enough for the L field to announce the full length. The last row does
  // contain the energy record, but its digits are all F, which is a different kind from a missing
  // record.
  const struct {
    const char* name;
    Transaction transaction;
    const char* registerName;
    ReadCauseKind kind;
    std::string text;
  } cases[] = {
      {"no telegram seen", Of({}), "PARA1", ReadCauseKind::kUnknown, ""},
      {"an exchange still running", Of({{ExchangeStep::kSelect, {0x68}, std::nullopt}}), "PARA1",
       ReadCauseKind::kUnknown, ""},
      {"silent selection", Of({Answered(ExchangeStep::kSelect, {})}), "PARA1",
       ReadCauseKind::kNoAnswerToSelect,
       "no answer to the selection of secondary address 12345678 (no meter of that identification "
       "number on "
       "the line, or it is silent)"},
      {"silent global readout",
       Of({Answered(ExchangeStep::kSelect, {0xE5}), Answered(ExchangeStep::kList, {})}), "PARA1",
       ReadCauseKind::kNoAnswerToList,
       "the selection was acknowledged, the global readout request (to FE) was not"},
      {"silent data request", ReadAnswered({}), "PARA1", ReadCauseKind::kNoAnswerToRead,
       "the selection was acknowledged, the data request (REQ_UD2) was not answered"},
      {"an acknowledgement for data", ReadAnswered({0xE5}), "PARA1", ReadCauseKind::kShortReply,
       "the data request was answered with 1 byte (E5), no telegram"},
      {"noise", ReadAnswered({0x11, 0x22, 0x33, 0x44, 0x00, 0x68}), "PARA1",
       ReadCauseKind::kFaultyReply,
       "the reply to the data request: the reply holds no telegram start (a 0x68 before any zero "
       "byte)"},
      {"cut", ReadAnswered(Bytes(kEnergyOnly.begin(), kEnergyOnly.begin() + 12)), "PARA1",
       ReadCauseKind::kFaultyReply,
       "the reply to the data request: the long frame is cut short: its L field announces " +
           std::to_string(kEnergyOnly.size()) + " bytes, 12 are there"},
      {"checksum", ReadAnswered(badChecksum), "PARA1", ReadCauseKind::kFaultyReply,
       "the reply to the data request: the long frame's checksum is wrong"},
      {"another meter", ReadAnswered(test::RspUd(Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6}, 0x87654321)),
       "PARA1", ReadCauseKind::kFaultyReply,
       "the reply to the data request: the reply comes from meter 87654321, not from meter "
       "12345678"},
      {"another layout", ReadAnswered(kOtherLayout), "PARA1", ReadCauseKind::kNoDriverRecords,
       "the reply is intact but holds none of the records the driver reads (a meter of another "
       "layout: "
       "read --records shows its records)"},
      {"a record missing", ReadAnswered(kEnergyOnly), "PARA6", ReadCauseKind::kNoRecordForRegister,
       "the reply holds no record for PARA6"},
      {"a date missing", ReadAnswered(kEnergyOnly), "Time4", ReadCauseKind::kNoRecordForRegister,
       "the reply holds no record for Time4"},
      // An energy record whose BCD digits are no number.
      {"a record without a number",
       ReadAnswered(test::RspUd(Bytes{0x0E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), "PARA1",
       ReadCauseKind::kUnstorableRecord,
       "the reply's record for PARA1 holds no value the driver could store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected address is passed in, as an intact reply from 87654321 must be refused when
    // 12345678 was asked.
    const ReadCause cause = CauseOfFailedRead(c.transaction, kMeter, c.registerName);
    EXPECT_EQ(cause.kind, c.kind);
    // The text is compared even for the unknown kind, where it must be empty.
    EXPECT_EQ(cause.text, c.text);
  }
}

// A port whose device is gone fails every read: that is the cause, with the
// error that said so, but not the "not open" of a port the tool closed to
// open it again.
TEST(ReadCause, APortThatIsGone) {
  const struct {
    std::uint32_t portError;
    bool named;
  } cases[] = {{1617, true}, {22, true}, {109, true}, {6, false}, {0, false}};
  for (const auto& c : cases) {
    const ReadCause cause = CauseOfGonePort(c.portError);
    EXPECT_EQ(cause.kind, ReadCauseKind::kPortGone);
    EXPECT_NE(cause.text.find("the port is gone"), std::string::npos) << cause.text;
    EXPECT_EQ(cause.text.find("Win32 error " + std::to_string(c.portError)) != std::string::npos,
              c.named)
        << cause.text;
  }
}

}  // namespace
}  // namespace kv::cli
