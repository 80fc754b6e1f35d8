// The simulator's incremental EN 13757-2 frame receiver on arbitrary line
// bytes. The first input byte chooses the chunk size the rest is fed in and
// whether the line then goes idle. Checks: every frame handed out is one
// that stands in the byte stream, in stream order, and is well formed; the
// bytes fed are all accounted for (frames, discarded, still held); no more
// than one unfinished frame is held; frames found do not depend on how the
// stream was cut into chunks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/frame_parser.h"

namespace kv::fuzz {
namespace {

using sim::Frame;
using sim::FrameKind;
using sim::FrameParser;

constexpr std::uint8_t kFlushAtEnd = 0x40;

void CheckWellFormed(const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kSingleChar:
      KV_FUZZ_CHECK(frame.control == 0 && frame.address == 0 && frame.controlInfo == 0 && frame.data.empty());
      break;
    case FrameKind::kShort:
      KV_FUZZ_CHECK(frame.controlInfo == 0 && frame.data.empty());
      break;
    case FrameKind::kControl:
      KV_FUZZ_CHECK(frame.data.empty());
      break;
    case FrameKind::kLong:
      KV_FUZZ_CHECK(!frame.data.empty() && frame.data.size() <= sim::kMaxUserData);
      break;
  }
}

struct Run {
  std::vector<Frame> frames;
  std::uint64_t discarded = 0;
  std::uint64_t rejected = 0;
  std::size_t pending = 0;
};

Run Receive(std::span<const std::uint8_t> stream, std::size_t chunk, bool flush) {
  FrameParser parser;
  Run run;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const auto part = stream.subspan(at, std::min(chunk, stream.size() - at));
    for (Frame& frame : parser.Feed(part)) run.frames.push_back(std::move(frame));
    // What is held is at most one frame short of its last byte.
    KV_FUZZ_CHECK(parser.pendingBytes() < FrameParser::kMaxFrameSize);
  }
  if (flush) {
    for (Frame& frame : parser.FlushIncomplete()) run.frames.push_back(std::move(frame));
    KV_FUZZ_CHECK(parser.pendingBytes() == 0);
  }
  run.discarded = parser.discardedBytes();
  run.rejected = parser.rejectedFrames();
  run.pending = parser.pendingBytes();
  return run;
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::fuzz;
  if (size == 0) return 0;
  const std::size_t chunk = 1 + (data[0] & 0x3F);
  const bool flush = (data[0] & kFlushAtEnd) != 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  const Run run = Receive(stream, chunk, flush);

  // Each frame, encoded again, stands in the stream behind the one before.
  std::size_t searchFrom = 0;
  std::uint64_t frameBytes = 0;
  for (const kv::sim::Frame& frame : run.frames) {
    CheckWellFormed(frame);
    const std::vector<std::uint8_t> bytes = kv::sim::EncodeFrame(frame);
    KV_FUZZ_CHECK(!bytes.empty());
    const auto found = std::search(stream.begin() + static_cast<std::ptrdiff_t>(searchFrom), stream.end(),
                                   bytes.begin(), bytes.end());
    KV_FUZZ_CHECK(found != stream.end());
    searchFrom = static_cast<std::size_t>(found - stream.begin()) + bytes.size();
    frameBytes += bytes.size();
  }
  KV_FUZZ_CHECK(frameBytes + run.discarded + run.pending == stream.size());
  // A rejection gives up a start byte: there are no more than those.
  const auto starts = std::count_if(stream.begin(), stream.end(),
                                    [](std::uint8_t b) { return b == 0x10 || b == 0x68; });
  KV_FUZZ_CHECK(run.rejected <= static_cast<std::uint64_t>(starts));

  // Byte by byte or all at once, the same frames and counts.
  const Run whole = Receive(stream, stream.empty() ? 1 : stream.size(), flush);
  KV_FUZZ_CHECK(whole.frames == run.frames);
  KV_FUZZ_CHECK(whole.discarded == run.discarded && whole.rejected == run.rejected &&
                whole.pending == run.pending);
  return 0;
}
