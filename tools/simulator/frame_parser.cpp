#include "tools/simulator/frame_parser.h"

#include <algorithm>

namespace kv::sim {
namespace {

enum class Verdict { kIncomplete, kInvalid, kComplete };

struct Examined {
  Verdict verdict = Verdict::kIncomplete;
  std::size_t size = 0;  // bytes of the frame when complete
};

// Judges the candidate that starts at bytes[0], as far as the bytes reach.
// Checks are made as soon as their byte is there, so a false start is given up
// early instead of waiting for a length it announced.
Examined Examine(std::span<const std::uint8_t> bytes) {
  const std::uint8_t start = bytes[0];
  if (start == kAckByte) return {Verdict::kComplete, 1};
  if (start == kShortFrameStart) {
    if (bytes.size() < 5) return {};
    const bool valid = bytes[3] == static_cast<std::uint8_t>(bytes[1] + bytes[2]) &&
                       bytes[4] == kStopByte;
    return {valid ? Verdict::kComplete : Verdict::kInvalid, 5};
  }
  if (start != kLongFrameStart) return {Verdict::kInvalid, 0};
  if (bytes.size() < 2) return {};
  const std::uint8_t length = bytes[1];
  if (length < 3) return {Verdict::kInvalid, 0};  // C, A and CI are mandatory
  if (bytes.size() < 3) return {};
  if (bytes[2] != length) return {Verdict::kInvalid, 0};
  if (bytes.size() < 4) return {};
  if (bytes[3] != kLongFrameStart) return {Verdict::kInvalid, 0};
  const std::size_t size = length + 6u;
  if (bytes.size() < size) return {};
  const bool valid = Checksum8(bytes.subspan(4, length)) == bytes[4 + length] &&
                     bytes[5 + length] == kStopByte;
  return {valid ? Verdict::kComplete : Verdict::kInvalid, size};
}

Frame ToFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 1) return Frame{};
  if (bytes[0] == kShortFrameStart) return MakeShortFrame(bytes[1], bytes[2]);
  return MakeLongFrame(bytes[4], bytes[5], bytes[6], bytes.subspan(7, bytes[1] - 3u));
}

}  // namespace

std::vector<Frame> FrameParser::Feed(std::span<const std::uint8_t> bytes) {
  std::vector<Frame> frames;
  for (std::uint8_t byte : bytes) {
    pending_.push_back(byte);
    Drain(frames);
  }
  return frames;
}

std::vector<Frame> FrameParser::FlushIncomplete() {
  std::vector<Frame> frames;
  // Drain leaves only an unfinished candidate behind; each round gives up its
  // start byte, until nothing is left that could still become a frame.
  while (!pending_.empty()) {
    ++rejectedFrames_;
    DropFirstByte();
    Drain(frames);
  }
  return frames;
}

void FrameParser::Drain(std::vector<Frame>& out) {
  while (!pending_.empty()) {
    const Examined examined = Examine(pending_);
    if (examined.verdict == Verdict::kIncomplete) return;
    if (examined.verdict == Verdict::kComplete) {
      out.push_back(ToFrame(std::span(pending_).first(examined.size)));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(examined.size));
      continue;
    }
    if (pending_[0] == kShortFrameStart || pending_[0] == kLongFrameStart) ++rejectedFrames_;
    DropFirstByte();
  }
}

void FrameParser::DropFirstByte() {
  pending_.erase(pending_.begin());
  ++discardedBytes_;
}

}  // namespace kv::sim
