/*
 * Sends a data request to each primary address in turn and records the outcome in a probe. The
 * reply passes through the frame check and then the BCD conversion, and the first step that fails
 * leaves its reason in the probe's problem text. A failed address does not end the loop, so the
 * result holds one probe per address, in the order given.
 */
#include "tools/cli/read/primary_probe.h"

#include "mbus/link_layer.h"
#include "mbus/reply_frame.h"
#include "tools/records/reply_fault_text.h"

namespace kv::cli {

namespace {

// The decimal number of eight BCD digits; none when a digit is no decimal one.
std::optional<std::uint32_t> BcdToDecimal(std::uint32_t bcd) {
  std::uint32_t value = 0;
  // Highest digit first: 0x12345678 builds up 1, 12, 123 and so on to 12345678. Eight digits reach
  // 99999999 at most, which fits 32 bits.
  for (int shift = 28; shift >= 0; shift -= 4) {
    const std::uint32_t digit = (bcd >> shift) & 0x0F;
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::uint8_t> PrimaryReqUd2(std::uint8_t primary) {
  const auto frame = ShortFrame(kControlReqUd2, primary);
  return {frame.begin(), frame.end()};
}

std::vector<PrimaryProbe> ProbePrimaries(scan::ScanLine& line, const std::vector<int>& primaries,
                                         std::uint32_t listenMs, const FurtherTrace& trace) {
  std::vector<PrimaryProbe> probes;
  for (int primary : primaries) {
    PrimaryProbe probe;
    probe.primary = static_cast<std::uint8_t>(primary);
    const std::vector<std::uint8_t> request = PrimaryReqUd2(probe.primary);
    trace(true, request);
    std::string failure;
    const std::optional<scan::LineReply> reply = line.Exchange(request, listenMs, &failure);
    if (reply) trace(false, reply->bytes);
    if (!reply) {
      probe.problem = failure;
    } else if (reply->bytes.empty()) {
      probe.problem = "no meter answers at primary address " + std::to_string(primary);
    } else {
      // Kept before the frame check, so a faulty reply still reaches the caller beside its problem
      // text.
      probe.reply = reply->bytes;
      const ReplyFrame frame = CheckReplyFrame(reply->bytes);
      if (frame.fault != ReplyFault::kNone) {
        probe.problem = records::DescribeReplyFault(frame, reply->bytes, std::nullopt).text;
      } else if (!frame.identification) {
        probe.problem = "its reply carries no identification number (no fixed data header)";
      } else {
        probe.identification = BcdToDecimal(*frame.identification);
        if (!probe.identification) probe.problem = "its identification number is not BCD";
      }
    }
    probes.push_back(std::move(probe));
  }
  return probes;
}

}  // namespace kv::cli
