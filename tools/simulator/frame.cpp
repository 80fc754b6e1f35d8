/*
 * Fills in frames and turns them into the bytes sent on the line. The Make functions only set the
 * kind and fields; start, length, check and stop bytes first appear in EncodeFrame. FrameParser
 * rebuilds received frames through the same Make functions, so a frame compares equal after a
 * round trip.
 */
#include "tools/simulator/frame.h"

namespace kv::sim {

std::uint8_t Checksum8(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

Frame MakeShortFrame(std::uint8_t control, std::uint8_t address) {
  Frame frame;
  frame.kind = FrameKind::kShort;
  frame.control = control;
  frame.address = address;
  return frame;
}

Frame MakeLongFrame(std::uint8_t control, std::uint8_t address, std::uint8_t controlInfo,
                    std::span<const std::uint8_t> data) {
  Frame frame;
  frame.kind = data.empty() ? FrameKind::kControl : FrameKind::kLong;
  frame.control = control;
  frame.address = address;
  frame.controlInfo = controlInfo;
  frame.data.assign(data.begin(), data.end());
  return frame;
}

std::vector<std::uint8_t> EncodeFrame(const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kSingleChar:
      return {kAckByte};
    case FrameKind::kShort: {
      const std::uint8_t sum = static_cast<std::uint8_t>(frame.control + frame.address);
      return {kShortFrameStart, frame.control, frame.address, sum, kStopByte};
    }
    case FrameKind::kControl:
    case FrameKind::kLong:
      break;
  }
  // Must come before the cast below: 253 data bytes would make the length 256, which wraps to 0.
  if (frame.data.size() > kMaxUserData) return {};
  const auto length = static_cast<std::uint8_t>(3 + frame.data.size());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length + 6u);
  bytes.insert(bytes.end(), {kLongFrameStart, length, length, kLongFrameStart, frame.control,
                             frame.address, frame.controlInfo});
  bytes.insert(bytes.end(), frame.data.begin(), frame.data.end());
  // Skips 68 L L 68, so the sum covers C through the last data byte; it has to be taken before the
  // stop byte is appended.
  bytes.push_back(Checksum8(std::span(bytes).subspan(4)));
  bytes.push_back(kStopByte);
  return bytes;
}

}  // namespace kv::sim
