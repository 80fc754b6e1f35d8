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

// Checks `reply`; with `selected`, a fixed data header must carry that
// identification number. Bytes behind the frame are not looked at.
ReplyFrame CheckReplyFrame(std::span<const std::uint8_t> reply,
                           std::optional<std::uint32_t> selected = std::nullopt);

}  // namespace kv
