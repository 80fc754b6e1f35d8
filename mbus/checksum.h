// The EN 13757-2 frame checksum: the arithmetic sum of the bytes modulo 256.
#pragma once

#include <cstdint>
#include <span>

namespace kv {

constexpr std::uint8_t Checksum8(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  return sum;
}

}  // namespace kv
