/*
 * Collects the remaining telegrams of a readout by asking the selected meter again while the last
 * reply announces more records. It stops at the first reply that announces none, at the telegram
 * limit, or at a failed, silent or damaged exchange. Whatever was gathered up to then is returned,
 * with the reason in `stop` when the readout is incomplete.
 */
#include "tools/cli/read/further_telegrams.h"

#include "mbus/link_layer.h"
#include "mbus/reply_frame.h"
#include "tools/records/record_walker.h"
#include "tools/records/reply_fault_text.h"

namespace kv::cli {

using records::MoreRecordsFollow;

std::vector<std::uint8_t> SelectedReqUd2(bool fcb) {
  const std::uint8_t c = fcb ? (kControlReqUd2 | kFrameCountBit) : kControlReqUd2;
  const auto frame = ShortFrame(c, kSelectedAddress);
  return {frame.begin(), frame.end()};
}

FurtherTelegrams ReadFurtherTelegrams(scan::ScanLine& line, std::span<const std::uint8_t> first,
                                      std::uint32_t listenMs, const FurtherTrace& trace) {
  FurtherTelegrams result;
  std::vector<std::uint8_t> last(first.begin(), first.end());
  bool fcb = true;  // the driver's request had it clear
  // Telegram 2 goes out with the bit set, telegram 3 with it clear. The toggle is what moves the
  // meter on: an unchanged bit asks for the previous telegram again.
  for (int telegram = 2; MoreRecordsFollow(last); ++telegram, fcb = !fcb) {
    // Reached only when telegram 16 itself announces more; a readout that ends exactly there
    // leaves the loop as complete.
    if (telegram > kMaxReadoutTelegrams) {
      result.complete = false;
      // Built by appending: GCC 12 at -O3 (the Windows build) warns falsely
      // about prepending to a temporary string.
      const std::string limit = std::to_string(kMaxReadoutTelegrams);
      result.stop = "the limit of ";
      result.stop += limit;
      result.stop += " telegrams was reached, and telegram ";
      result.stop += limit;
      result.stop += " says more records follow";
      return result;
    }
    const std::vector<std::uint8_t> request = SelectedReqUd2(fcb);
    trace(true, request);
    std::string failure;
    const std::optional<scan::LineReply> reply = line.Exchange(request, listenMs, &failure);
    if (reply) trace(false, reply->bytes);
    std::string which = "telegram ";
    which += std::to_string(telegram);
    // No reply object means the exchange itself failed and `failure` says why; an empty one means
    // the meter stayed silent.
    if (!reply || reply->bytes.empty()) {
      result.complete = false;
      result.stop = reply ? "no answer to the request for " + which : which + ": " + failure;
      return result;
    }
    const ReplyFrame frame = CheckReplyFrame(reply->bytes);
    if (IsDamagedFrame(frame.fault)) {
      result.complete = false;
      result.stop = which + " is damaged: " + records::DescribeReplyFault(frame, reply->bytes, std::nullopt).text;
      // The damaged telegram is kept as the last entry, but its content is not used to decide on
      // another request.
      result.replies.push_back(reply->bytes);
      return result;
    }
    result.replies.push_back(reply->bytes);
    last = reply->bytes;
  }
  return result;
}

}  // namespace kv::cli
