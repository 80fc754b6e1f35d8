// Incremental receiver of EN 13757-2 frames. Bytes are fed as they come off
// the line, in chunks of any size; every frame whose start byte, both L
// fields, second start byte, check byte and stop byte are right is handed out.
// Bytes that start no frame are dropped. A candidate that fails a check is
// given up one byte at a time, so a frame that begins inside a bad one is still
// found (resynchronisation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/simulator/frame.h"

namespace kv::sim {

class FrameParser {
 public:
  // 68 L L 68, L = 255 bytes, CS, 16.
  static constexpr std::size_t kMaxFrameSize = 261;

  // Takes the next bytes off the line; returns the frames they complete, in
  // the order they arrived.
  std::vector<Frame> Feed(std::span<const std::uint8_t> bytes);

  // The line has been idle after the bytes fed so far: an unfinished
  // candidate will not be completed, so it is given up and the bytes behind
  // its start are searched again. Returns frames found in them.
  std::vector<Frame> FlushIncomplete();

  // Forgets everything held, counters excepted.
  void Reset() { pending_.clear(); }

  // Bytes held for a frame that is not complete yet.
  std::size_t pendingBytes() const { return pending_.size(); }
  // Bytes dropped because no valid frame began with them.
  std::uint64_t discardedBytes() const { return discardedBytes_; }
  // Start bytes (10 or 68) whose frame failed a check.
  std::uint64_t rejectedFrames() const { return rejectedFrames_; }

 private:
  void Drain(std::vector<Frame>& out);
  void DropFirstByte();

  std::vector<std::uint8_t> pending_;
  std::uint64_t discardedBytes_ = 0;
  std::uint64_t rejectedFrames_ = 0;
};

}  // namespace kv::sim
