/*
 * Builds a poll report straight from the bytes of one reply, without a driver read. The reply is
 * decoded into new slots, and each slot's fresh flag then decides whether its register counts as
 * delivered or gets the common cause.
 */
#include "tools/cli/read/decoded_reply_report.h"

#include <chrono>

#include "mbus/meter_slots.h"
#include "mbus/reply_frame.h"
#include "mbus/response_decoder.h"
#include "tools/records/register_catalog.h"
#include "tools/records/reply_fault_text.h"

namespace kv::cli {

PollReport DecodedReplyReport(const std::vector<std::uint8_t>& reply, const std::string& why) {
  PollReport report;
  // The time of decoding, since the reply has already been gathered.
  report.started = std::chrono::system_clock::now();
  report.reply = reply;
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  const bool decoded = DecodeTelegram(reply, slots, std::nullopt, matches) == 1;
  // Checked apart from the decoding, so that the meter's number can be reported even when nothing
  // decodes.
  const ReplyFrame frame = CheckReplyFrame(reply);
  if (frame.identification) report.identification = *frame.identification;
  const std::string cause =
      decoded ? std::string(kNotInReply)
              : why + ": " + records::DescribeReplyFault(frame, reply, std::nullopt).text;
  // Only a reply that decoded can be said to lack a register; otherwise the whole reply is at
  // fault.
  auto missing = [&](RegisterReadout& r) {
    r.cause.text = cause;
    r.notInReply = decoded;
  };
  for (std::size_t n = 0; n < records::kParaRegisterCount; ++n) {
    RegisterReadout r;
    r.name = "PARA" + std::to_string(n);
    const records::RegisterInfo& info = records::ParaRegister(n);
    r.integer = info.integer;
    if (slots.freshFlags[n] != 0) {
      r.delivered = true;
      // Both forms are copied; r.integer tells which one applies.
      r.intValue = slots.intValues[n];
      r.floatValue = slots.floatValues[n];
      if (info.hasUnitFactor) r.unitFactor = slots.unitFactors[n];
      ++report.delivered;
    } else {
      missing(r);
    }
    // Missing registers count too, so allDelivered() holds only when every one was in the reply.
    ++report.registerReads;
    report.registers.push_back(std::move(r));
  }
  for (std::size_t n = 0; n < records::kTimeRegisterCount; ++n) {
    RegisterReadout r;
    r.name = "Time" + std::to_string(n);
    if (slots.dateFreshFlags[n] != 0) {
      r.delivered = true;
      r.text = slots.dateTexts[n];
      ++report.delivered;
    } else {
      missing(r);
    }
    ++report.registerReads;
    report.dates.push_back(std::move(r));
  }
  return report;
}

}  // namespace kv::cli
