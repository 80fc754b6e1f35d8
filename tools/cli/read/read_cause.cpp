/*
 * Turns the last exchange of a failed read into one cause with its text. The checks follow the
 * course of a read: selection, global readout, data request, then the reply's length, its frame
 * and its records. Each returns at once, so later checks can rely on what earlier ones ruled out.
 * A gone port is judged apart, from its error number and the kind of port, without any telegrams.
 */
#include "tools/cli/read/read_cause.h"

#include <cstdio>

#include "mbus/meter_slots.h"
#include "mbus/reply_frame.h"
#include "mbus/response_decoder.h"
#include "tools/cli/read/removed_device.h"
#include "tools/records/reply_fault_text.h"

namespace kv::cli {

namespace {

// The driver takes any reply of fewer bytes for no telegram at all.
constexpr std::size_t kShortestReply = 5;

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    // A space, two hex digits and the terminating zero fill the four bytes exactly.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
    text += hex;
  }
  return text;
}

// The pointer refers into the transaction and is valid only as long as its exchanges stay
// unchanged.
const Exchange* Last(const Transaction& transaction) {
  return transaction.exchanges.empty() ? nullptr : &transaction.exchanges.back();
}

}  // namespace

ReadCause CauseOfFailedRead(const Transaction& transaction, std::uint32_t identification,
                            std::string_view registerName) {
  const Exchange* last = Last(transaction);
  // An unset reply leaves the cause unknown, while a reply that is set but empty counts as silence
  // in the checks below.
  if (last == nullptr || !last->reply) return {};
  const std::vector<std::uint8_t>& reply = *last->reply;
  const std::string meter = records::IdentificationDigits(identification);
  if (last->step == ExchangeStep::kSelect && reply.empty()) {
    return {ReadCauseKind::kNoAnswerToSelect,
            "no answer to the selection of secondary address " + meter +
                " (no meter of that identification number on the line, or it is silent)"};
  }
  if (last->step == ExchangeStep::kList && reply.empty()) {
    return {ReadCauseKind::kNoAnswerToList,
            "the selection was acknowledged, the global readout request (to FE) was not"};
  }
  // A selection or global readout that did get bytes also ends here, with the cause left unknown.
  if (last->step != ExchangeStep::kRead) return {};
  if (reply.empty()) {
    return {ReadCauseKind::kNoAnswerToRead,
            "the selection was acknowledged, the data request (REQ_UD2) was not answered"};
  }
  if (reply.size() < kShortestReply) {
    return {ReadCauseKind::kShortReply,
            "the data request was answered with " + std::to_string(reply.size()) + " byte" +
                (reply.size() == 1 ? "" : "s") + " (" + HexBytes(reply) + "), no telegram"};
  }
  const ReplyFrame frame = CheckReplyFrame(reply, identification);
  if (frame.fault != ReplyFault::kNone) {
    return {ReadCauseKind::kFaultyReply,
            "the reply to the data request: " +
                records::DescribeReplyFault(frame, reply, identification).text};
  }
  // The driver decoded the reply; which of its records were in it shows
  // when the same decoding runs once more here.
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  DecodeTelegram(reply, slots, identification, matches);
  for (std::size_t i = 0; i < matches.count; ++i) {
    const PatternMatch& match = matches.rows[i];
    // Rebuilds the register's name from the match: slot 5 gives "PARA5", or "Time5" when the match
    // has a date text.
    const std::string name = (match.dateText ? "Time" : "PARA") + std::to_string(match.slot);
    if (name == registerName && !match.stored) {
      return {ReadCauseKind::kUnstorableRecord,
              "the reply's record for " + name + " holds no value the driver could store"};
    }
  }
  if (matches.count == 0) {
    return {ReadCauseKind::kNoDriverRecords,
            "the reply is intact but holds none of the records the driver reads (a meter of "
            "another layout: read --records shows its records)"};
  }
  return {ReadCauseKind::kNoRecordForRegister,
          "the reply holds no record for " + std::string(registerName)};
}

ReadCause CauseOfGonePort(std::uint32_t portError, bool gateway) {
  // The parenthesis opened here is closed in the return statement, so that the error number can
  // still go inside it.
  std::string text = gateway ? "the port is gone (the gateway closed the connection"
                             : "the port is gone (its device was removed or hung up";
  // Once the tool has closed the port to open it again, the error says
  // only that it is not open.
  if (IsRemovedDeviceError(portError)) text += ", Win32 error " + std::to_string(portError);
  return {ReadCauseKind::kPortGone, text + "); it is opened again once it is back"};
}

}  // namespace kv::cli
