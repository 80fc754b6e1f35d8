// What this process holds of the system right now: resident memory and open
// file descriptors, for the soak run's leak checks.
#pragma once

#include <cstdint>
#include <optional>

namespace kv::cli {

struct ProcessResources {
  std::int64_t residentKib = 0;     // VmRSS
  std::int64_t openDescriptors = 0;
};

// Null where the system does not tell (no /proc).
std::optional<ProcessResources> MeasureProcessResources();

}  // namespace kv::cli
