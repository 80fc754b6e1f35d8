// Faults the simulated meter can inject into its answers, and when.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::sim {

enum class FaultKind {
  kNone,
  kSilence,      // no answer at all
  kGarbage,      // noise of the answer's length instead of the answer
  kBadChecksum,  // the frame with a wrong check byte (E5: a corrupted character)
  kCutShort,     // the frame stops part-way
  kLateAnswer,   // the right answer, after FaultSettings::lateDelay
  kExtraBytes,   // the right answer followed by noise
  kCollision,    // a second slave answers at the same time
};

inline constexpr FaultKind kAllFaultKinds[] = {
    FaultKind::kSilence,    FaultKind::kGarbage,    FaultKind::kBadChecksum,
    FaultKind::kCutShort,   FaultKind::kLateAnswer, FaultKind::kExtraBytes,
    FaultKind::kCollision,
};

// "none", "silence", "garbage", "bad-checksum", "cut", "late", "extra", "collision".
std::string_view FaultName(FaultKind kind);
std::optional<FaultKind> ParseFaultName(std::string_view name);

enum class FaultScope {
  kUserData,    // only RSP_UD answers to class 2 data requests are faulted
  kAllAnswers,  // acknowledgements (E5) too
};

struct FaultPlan {
  FaultKind kind = FaultKind::kNone;
  // The fault hits the every-th, 2·every-th, ... answer in scope; 1 hits
  // every one, 0 none.
  std::uint32_t every = 1;
  FaultScope scope = FaultScope::kUserData;
};

struct FaultSettings {
  std::chrono::milliseconds lateDelay{2500};
  // Bytes kept of a cut frame; 0 keeps half of it.
  std::size_t cutLength = 0;
  std::size_t extraByteCount = 8;
  // The second slave of a collision, answering with its own readout.
  std::uint32_t collidingIdentification = 87654321;
};

}  // namespace kv::sim
