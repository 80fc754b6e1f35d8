/*
 * Formats one traced telegram as a line of text and puts the result of the frame check into words.
 * TraceLine lays out stamp, label and byte count in padded columns and adds the bytes in hex. When
 * the caller names a selected meter and bytes have come, it closes the line with ReplyVerdict,
 * which translates the fault that CheckReplyFrame reports.
 */
#include "tools/cli/read/trace_line.h"

#include <cstdio>
#include <string_view>

#include "mbus/reply_frame.h"
#include "tools/records/frame_field_text.h"
#include "tools/records/reply_fault_text.h"

namespace kv::cli {

namespace {

constexpr int kLabelWidth = 14;  // "Select Receive"
constexpr int kCountWidth = 11;  // "(217 bytes)"

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string ReplyVerdict(std::span<const std::uint8_t> reply, std::uint32_t selected) {
  const ReplyFrame frame = CheckReplyFrame(reply, selected);
  const std::string meter = frame.identification
                                ? ", meter " + records::IdentificationDigits(*frame.identification)
                                : ", no fixed data header";
  switch (frame.fault) {
    case ReplyFault::kNone:
      return "checksum right" + meter;
    case ReplyFault::kOtherMeter:
      return "checksum right" + meter + ", not " + records::IdentificationDigits(selected);
    case ReplyFault::kBadStopByte:
      return "checksum right, stop byte wrong";
    case ReplyFault::kBadChecksum:
      return "checksum wrong";
    case ReplyFault::kCut: {
      // The frame may begin behind other bytes in the reply, so lengths and field offsets count
      // from frame.start.
      const std::size_t arrived = reply.size() - frame.start;
      // The second byte is L; without it the full length cannot be worked out.
      if (arrived < 2) return "cut short";
      // A long frame is L plus six bytes: two start bytes, L twice, checksum and stop byte. An L
      // of D3 (211) thus announces 217 bytes.
      return "cut short: " + std::to_string(arrived) + " of " +
             std::to_string(reply[frame.start + 1] + 6) + " bytes";
    }
    case ReplyFault::kDamagedHeader:
      return "frame head damaged";
    case ReplyFault::kNoLinkFields:
      return "checksum right, L below 3";
    case ReplyFault::kNotRspUd:
      // C stands at offset 4, behind 68 L L 68; A follows it, and CI is at offset 6.
      return "checksum right, C " + records::HexByte(reply[frame.start + 4]) + " is no RSP_UD";
    case ReplyFault::kNoVariableData:
      return "checksum right, CI " + records::HexByte(reply[frame.start + 6]) + " not decoded";
    case ReplyFault::kHeaderCut:
      return "checksum right, data header cut short";
    case ReplyFault::kNoTelegramStart:
      return "no telegram start";
  }
  return {};
}

std::string TraceLine(std::chrono::milliseconds sinceStart, const char* label,
                      std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> selected) {
  char stamp[32];
  // Six places keep the columns aligned up to 999999 ms; a longer time widens the stamp.
  std::snprintf(stamp, sizeof stamp, "[%6lld ms] ", static_cast<long long>(sinceStart.count()));
  std::string line = stamp;
  line += Padded(label != nullptr ? label : "", kLabelWidth);
  line += ' ';
  // Appended piece by piece: GCC 12 at -O3 warns falsely about a literal
  // prepended to a temporary string.
  std::string count = "(";
  count += std::to_string(bytes.size());
  count += bytes.size() == 1 ? " byte)" : " bytes)";
  line += Padded(std::move(count), kCountWidth);
  if (bytes.empty()) {
    // Only a receive label earns the remark; an empty request ends after its count. Either way the
    // line returns here, without a verdict.
    const bool reply = label != nullptr && std::string_view(label).ends_with("Receive");
    return reply ? line + " (no reply)" : line;
  }
  for (std::uint8_t byte : bytes) {
    char hex[4];
    // Fills the buffer exactly: a blank, two digits and the terminating null.
    std::snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  if (selected) line += " (" + ReplyVerdict(bytes, *selected) + ")";
  return line;
}

}  // namespace kv::cli
