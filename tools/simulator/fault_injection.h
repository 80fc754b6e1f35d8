// Turns a correct answer into a faulty one, the way a disturbed bus or a
// misbehaving slave would deliver it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/simulator/answer.h"
#include "tools/simulator/fault_plan.h"

namespace kv::sim {

// Bytes that hold no frame start (10, 68, E5) and no stop byte (16), drawn
// from a generator seeded with `seed`, so that the same seed gives the same
// noise.
std::vector<std::uint8_t> LineNoise(std::size_t count, std::uint64_t seed);

// Two slaves sending at once: a space (0 bit) of either draws the bus current,
// so the master receives the bitwise AND; the shorter answer leaves the line
// idle (all ones) behind its end.
std::vector<std::uint8_t> CollideOnBus(std::span<const std::uint8_t> first,
                                       std::span<const std::uint8_t> second);

// Applies `kind` to `answer`. `rival` is what the second slave sends for a
// collision; `seed` varies the noise of garbage and extra bytes.
void ApplyFault(FaultKind kind, const FaultSettings& settings, std::uint64_t seed,
                std::span<const std::uint8_t> rival, Answer& answer);

}  // namespace kv::sim
