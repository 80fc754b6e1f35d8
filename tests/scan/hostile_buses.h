// Buses of meters whose numbers make a secondary scan work hard: numbers that
// share seven leading digits, 00000000 and 99999999, one number carried by
// meters of two manufacturers, of two media or of two versions, a delivery
// numbered in a row, and numbers spread over the whole range.
#pragma once

#include <cstdint>
#include <vector>

#include "support/scan_on_virtual_line.h"

namespace kv::test {

inline constexpr std::uint8_t kMediumWater = 0x07;
inline constexpr std::uint8_t kColdWater = 0x16;

// What tells apart the two meters of the ten that share 12345678.
enum class SharedNumber { kTwoManufacturers, kTwoVersions };

// Ten meters, every kind of hostile number among them.
inline std::vector<BusMeter> TenHostileMeters(
    SharedNumber shared = SharedNumber::kTwoManufacturers) {
  const BusMeter twin = shared == SharedNumber::kTwoManufacturers ? BusMeter{12345678, "ABC"}
                                                                  : BusMeter{12345678, "KVD", 2};
  return {{0},
          {99999999},
          {12345670},
          {12345671},
          {12345679},
          {12345678, "KVD"},
          twin,
          {55555555, "KVD", 1, sim::kMediumHeat},
          {55555555, "KVD", 1, kMediumWater},
          {87654321}};
}

// Fifty: the ten, two more of one number in two media, a delivery of twenty
// numbered in a row, and eighteen numbers from a fixed generator.
inline std::vector<BusMeter> FiftyMeters() {
  std::vector<BusMeter> meters = TenHostileMeters();
  meters.push_back({66666666, "KVD", 1, sim::kMediumHeat});
  meters.push_back({66666666, "KVD", 1, kColdWater});
  for (std::uint32_t i = 0; i < 20; ++i) meters.push_back({31270100 + i});
  std::uint32_t x = 2463534242u;
  while (meters.size() < 50) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const std::uint32_t id = x % 100000000u;
    bool known = false;
    for (const BusMeter& m : meters) known = known || m.identification == id;
    if (!known) meters.push_back({id});
  }
  return meters;
}

}  // namespace kv::test
