// The check a reply to a class 2 data request must pass before any byte of it
// is decoded: an EN 13757-2 long frame (68 L L 68, C, A, CI, data, checksum,
// 16), complete and intact, from the telegram start on, and, when it carries
// the fixed data header of EN 13757-3 (CI 0x72), the identification number of
// the meter that was selected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mbus/checksum.h"

namespace kv {

enum class ReplyFault : std::uint8_t {
  kNone,             // a verified long frame
  kNoTelegramStart,  // no 0x68 before the first zero byte
  kDamagedHeader,    // the L fields differ, or the second start byte is wrong
  kCut,              // fewer than L + 6 bytes from the telegram start on
  kBadChecksum,
  kBadStopByte,
  kOtherMeter,       // the fixed data header names another meter
};

struct ReplyFrame {
  ReplyFault fault = ReplyFault::kNoTelegramStart;
  std::size_t start = 0;    // the telegram start: the frame's first byte
  std::size_t dataEnd = 0;  // one past the frame's last data byte (start + 4 + L)
  // The identification number of the fixed data header, when the frame
  // carries one (CI 0x72 and its four bytes inside the data).
  std::optional<std::uint32_t> identification;
};

inline constexpr std::uint8_t kLongFrameStart = 0x68;
inline constexpr std::uint8_t kFrameStop = 0x16;
// CI field of an RSP_UD with the 12-byte fixed data header, least
// significant byte first.
inline constexpr std::uint8_t kCiFixedHeader = 0x72;

namespace reply_frame_detail {

// Offsets in a long frame.
inline constexpr std::size_t kHeadBytes = 4;      // 68 L L 68
inline constexpr std::size_t kFrameOverhead = 6;  // the head, checksum and stop byte
inline constexpr std::size_t kCiOffset = 6;
inline constexpr std::size_t kIdentificationOffset = 7;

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
inline ReplyFrame CheckReplyFrame(std::span<const std::uint8_t> reply,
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
  result.dataEnd = result.start + kHeadBytes + length;
  // C, A and CI open the data; the identification number follows CI 0x72,
  // least significant byte first.
  if (length >= kIdentificationOffset + 4 - kHeadBytes && frame[kCiOffset] == kCiFixedHeader) {
    const std::span<const std::uint8_t> id = frame.subspan(kIdentificationOffset, 4);
    result.identification = std::uint32_t{id[0]} | std::uint32_t{id[1]} << 8 | std::uint32_t{id[2]} << 16 |
                            std::uint32_t{id[3]} << 24;
  }
  result.fault = selected && result.identification && *result.identification != *selected
                     ? ReplyFault::kOtherMeter
                     : ReplyFault::kNone;
  return result;
}

}  // namespace kv
