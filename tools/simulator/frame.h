// EN 13757-2 link-layer frames (format FT 1.2): the single character E5, the
// short frame 10 C A CS 16, the control frame and the long frame
// 68 L L 68 C A CI data CS 16, and their encoding.
//
// The simulator writes these facts (and the line timing in bus_line.cpp)
// again on purpose instead of taking them from mbus/link_layer.h: it is the
// independent peer the driver is tested against, so a wrong fact in the
// driver's copy shows as a failing test rather than agreeing with itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kv::sim {

inline constexpr std::uint8_t kAckByte = 0xE5;
inline constexpr std::uint8_t kShortFrameStart = 0x10;
inline constexpr std::uint8_t kLongFrameStart = 0x68;
inline constexpr std::uint8_t kStopByte = 0x16;

// The L field counts C, A, CI and the user data, so a long frame carries at
// most 252 data bytes.
inline constexpr std::size_t kMaxUserData = 252;

enum class FrameKind { kSingleChar, kShort, kControl, kLong };

struct Frame {
  FrameKind kind = FrameKind::kSingleChar;
  std::uint8_t control = 0;      // C field (short, control and long frames)
  std::uint8_t address = 0;      // A field (short, control and long frames)
  std::uint8_t controlInfo = 0;  // CI field (control and long frames)
  std::vector<std::uint8_t> data;  // user data behind CI (long frames only)

  bool operator==(const Frame&) const = default;
};

// Arithmetic sum of the bytes modulo 256, as the FT 1.2 check byte.
std::uint8_t Checksum8(std::span<const std::uint8_t> bytes);

Frame MakeShortFrame(std::uint8_t control, std::uint8_t address);
// A control frame when data is empty, else a long frame.
Frame MakeLongFrame(std::uint8_t control, std::uint8_t address, std::uint8_t controlInfo,
                    std::span<const std::uint8_t> data);

// The frame's bytes on the line. A long frame with more than kMaxUserData
// bytes cannot be encoded and yields no bytes.
std::vector<std::uint8_t> EncodeFrame(const Frame& frame);

}  // namespace kv::sim
