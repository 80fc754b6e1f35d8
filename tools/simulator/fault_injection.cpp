/*
 * Rewrites a finished answer in place so that it looks as the chosen fault would leave it.
 * ApplyFault picks the change by kind; LineNoise supplies the bytes for garbage and extra bytes,
 * and CollideOnBus merges the answer with a rival's. No state is kept between calls, so equal
 * arguments give equal results.
 */
#include "tools/simulator/fault_injection.h"

#include <algorithm>

#include "tools/simulator/frame.h"

namespace kv::sim {

std::vector<std::uint8_t> LineNoise(std::size_t count, std::uint64_t seed) {
  std::vector<std::uint8_t> noise;
  noise.reserve(count);
  std::uint64_t state = seed ^ 0x9E3779B97F4A7C15u;
  while (noise.size() < count) {
    // 64-bit linear congruential generator (Knuth's MMIX constants).
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The top byte is used because the low bits of a generator modulo 2^64 repeat after short
    // periods.
    const auto byte = static_cast<std::uint8_t>(state >> 56);
    if (byte == kShortFrameStart || byte == kLongFrameStart || byte == kAckByte ||
        byte == kStopByte) {
      continue;
    }
    noise.push_back(byte);
  }
  return noise;
}

std::vector<std::uint8_t> CollideOnBus(std::span<const std::uint8_t> first,
                                       std::span<const std::uint8_t> second) {
  // FF is neutral under AND, so where only one answer still has bytes they pass unchanged; where
  // both do, 68 and 10 give 00.
  std::vector<std::uint8_t> line(std::max(first.size(), second.size()), 0xFF);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i < first.size()) line[i] &= first[i];
    if (i < second.size()) line[i] &= second[i];
  }
  return line;
}

void ApplyFault(FaultKind kind, const FaultSettings& settings, std::uint64_t seed,
                std::span<const std::uint8_t> rival, Answer& answer) {
  std::vector<std::uint8_t>& bytes = answer.bytes;
  answer.fault = kind;
  switch (kind) {
    case FaultKind::kNone:
      return;
    case FaultKind::kSilence:
      bytes.clear();
      return;
    case FaultKind::kGarbage:
      // At least one noise byte, so even an empty answer turns into garbage rather than silence.
      bytes = LineNoise(std::max<std::size_t>(bytes.size(), 1), seed);
      return;
    case FaultKind::kBadChecksum:
      if (bytes.size() == 1) {
        bytes[0] ^= 0x01;  // a single character has no check byte: one bit flipped
      } else if (bytes.size() >= 2) {
        // The check byte sits just before the stop byte, which stays right; adding 1 modulo 256
        // changes any value, FF becoming 00.
        bytes[bytes.size() - 2] = static_cast<std::uint8_t>(bytes[bytes.size() - 2] + 1);
      }
      return;
    case FaultKind::kCutShort: {
      std::size_t keep = settings.cutLength == 0 ? bytes.size() / 2 : settings.cutLength;
      // Leaves at least one byte off, however large cutLength is: a five-byte frame keeps 2 bytes
      // by default and never more than 4.
      if (!bytes.empty()) keep = std::min(keep, bytes.size() - 1);
      bytes.resize(keep);
      return;
    }
    case FaultKind::kLateAnswer:
      answer.responseDelay = settings.lateDelay;
      return;
    case FaultKind::kExtraBytes: {
      const std::vector<std::uint8_t> extra = LineNoise(settings.extraByteCount, seed);
      bytes.insert(bytes.end(), extra.begin(), extra.end());
      return;
    }
    case FaultKind::kCollision:
      bytes = CollideOnBus(bytes, rival);
      return;
  }
}

}  // namespace kv::sim
