// The check a reply to a class 2 data request must pass before any byte of it
// is decoded: an EN 13757-2 long frame (68 L L 68, C, A, CI, data, checksum,
// 16), complete and intact, from the telegram start on; a slave's RSP_UD
// whose CI field opens EN 13757-3 variable data, least significant byte
// first, in a layout whose records the decoder can find (CI 0x72 behind the
// 12-byte fixed header, 0x7A behind the 4-byte short header, 0x78 at once);
// and, when it carries the fixed header, the identification number of the
// meter that was selected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mbus/checksum.h"
#include "mbus/link_layer.h"

namespace kv {

enum class ReplyFault : std::uint8_t {
  kNone,             // a verified RSP_UD in a layout the decoder reads
  kNoTelegramStart,  // no 0x68 before the first zero byte
  kDamagedHeader,    // the L fields differ, or the second start byte is wrong
  kCut,              // fewer than L + 6 bytes from the telegram start on
  kBadChecksum,
  kBadStopByte,
  kNoLinkFields,     // L below 3: no room for C, A and CI
  kNotRspUd,         // the C field is no slave's RSP_UD (a master's SND_UD, say)
  kNoVariableData,   // the CI field opens no variable data the decoder reads
  kHeaderCut,        // the data ends inside the header its CI field announces
  kOtherMeter,       // the fixed data header names another meter
};

// The frame's faults of form: any of these and nothing in it can be trusted.
// The faults behind them come from intact frames that are no reply to read.
inline constexpr bool IsDamagedFrame(ReplyFault fault) {
  return fault == ReplyFault::kNoTelegramStart || fault == ReplyFault::kDamagedHeader ||
         fault == ReplyFault::kCut || fault == ReplyFault::kBadChecksum ||
         fault == ReplyFault::kBadStopByte || fault == ReplyFault::kNoLinkFields;
}

struct ReplyFrame {
  ReplyFault fault = ReplyFault::kNoTelegramStart;
  std::size_t start = 0;    // the telegram start: the frame's first byte
  std::size_t dataEnd = 0;  // one past the frame's last data byte (start + 4 + L)
  // Where the first data record stands, behind the header the CI field
  // announces; set for every intact frame with a layout the decoder reads.
  std::size_t recordsAt = 0;
  // The identification number of the fixed data header, when the frame
  // carries one (CI 0x72 and its four bytes inside the data).
  std::optional<std::uint32_t> identification;
};

namespace reply_frame_detail {

// The size of the header in front of the records for a CI field of a layout
// the decoder reads; none for any other CI field.
inline constexpr std::optional<std::size_t> HeaderBytesFor(std::uint8_t ci) {
  switch (ci) {
    case kCiFixedHeader: return kFixedHeaderBytes;
    case kCiShortHeader: return kShortHeaderBytes;
    case kCiNoHeader: return 0;
    default: return std::nullopt;
  }
}

// Position of the first 0x68 before the first zero byte, or the reply's size.
inline std::size_t FindTelegramStart(std::span<const std::uint8_t> reply) {
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == kLongFrameStart) return i;
    if (reply[i] == 0) break;
  }
  return reply.size();
}

}  // namespace reply_frame_detail

// Checks `reply`; with `selected`, a fixed data header must carry that
// identification number. Bytes behind the frame are not looked at. Inline:
// the decoder runs it on every reply, and the checksum loop is most of it.
[[nodiscard]] inline ReplyFrame CheckReplyFrame(std::span<const std::uint8_t> reply,
                                                std::optional<std::uint32_t> selected = std::nullopt) {
  using namespace reply_frame_detail;
  ReplyFrame result;
  result.start = FindTelegramStart(reply);
  if (result.start == reply.size()) return result;

  const std::span<const std::uint8_t> frame = reply.subspan(result.start);
  // A head that has not fully arrived is a cut frame; one that has arrived
  // wrong is damaged, whatever follows it.
  if ((frame.size() >= 3 && frame[1] != frame[2]) || (frame.size() >= 4 && frame[3] != kLongFrameStart)) {
    result.fault = ReplyFault::kDamagedHeader;
    return result;
  }
  if (frame.size() < kHeadBytes || frame.size() < frame[1] + kFrameOverhead) {
    result.fault = ReplyFault::kCut;
    return result;
  }
  const std::size_t length = frame[1];
  if (Checksum8(frame.subspan(kHeadBytes, length)) != frame[kHeadBytes + length]) {
    result.fault = ReplyFault::kBadChecksum;
    return result;
  }
  if (frame[kHeadBytes + length + 1] != kFrameStop) {
    result.fault = ReplyFault::kBadStopByte;
    return result;
  }
  if (length < kLinkFields) {
    result.fault = ReplyFault::kNoLinkFields;
    return result;
  }
  result.dataEnd = result.start + kHeadBytes + length;
  if ((frame[kControlOffset] & ~kControlRspUdFlags) != kControlRspUd) {
    result.fault = ReplyFault::kNotRspUd;
    return result;
  }
  const std::optional<std::size_t> header = HeaderBytesFor(frame[kCiOffset]);
  if (!header) {
    result.fault = ReplyFault::kNoVariableData;
    return result;
  }
  if (length < kLinkFields + *header) {
    result.fault = ReplyFault::kHeaderCut;
    return result;
  }
  result.recordsAt = result.start + kHeaderOffset + *header;
  if (frame[kCiOffset] == kCiFixedHeader) {
    result.identification = ReadFixedDataHeader(frame.subspan<kHeaderOffset, kFixedHeaderBytes>()).identification;
  }
  result.fault = selected && result.identification && *result.identification != *selected
                     ? ReplyFault::kOtherMeter
                     : ReplyFault::kNone;
  return result;
}

}  // namespace kv
