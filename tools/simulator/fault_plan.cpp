/*
 * Translates fault kinds to their text names and back through one shared table.
 */
#include "tools/simulator/fault_plan.h"

#include <array>
#include <utility>

namespace kv::sim {
namespace {

// A new FaultKind needs a row here and a larger array size; without the row FaultName gives "?"
// and ParseFaultName cannot return it.
constexpr std::array<std::pair<FaultKind, std::string_view>, 8> kNames{{
    {FaultKind::kNone, "none"},
    {FaultKind::kSilence, "silence"},
    {FaultKind::kGarbage, "garbage"},
    {FaultKind::kBadChecksum, "bad-checksum"},
    {FaultKind::kCutShort, "cut"},
    {FaultKind::kLateAnswer, "late"},
    {FaultKind::kExtraBytes, "extra"},
    {FaultKind::kCollision, "collision"},
}};

}  // namespace

std::string_view FaultName(FaultKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<FaultKind> ParseFaultName(std::string_view name) {
  for (const auto& [kind, n] : kNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

}  // namespace kv::sim
