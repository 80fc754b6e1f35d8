// The EN 13757-2 frame checksum: the arithmetic sum of the bytes modulo 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace kv {

constexpr std::uint8_t Checksum8(std::span<const std::uint8_t> bytes) {
  // Telegrams built at compile time take the plain sum.
  if (std::is_constant_evaluated()) {
    unsigned sum = 0;
    for (std::uint8_t byte : bytes) sum += byte;
    return static_cast<std::uint8_t>(sum);
  }
  // Eight bytes at a time: their byte pairs add up in four 16-bit lanes,
  // which are folded together before they could overflow.
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
  constexpr std::size_t kWordsPerFold = 64;  // 64 × 2 × 255 < 65536
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  unsigned sum = 0;
  while (left >= 8) {
    std::uint64_t lanes = 0;
    for (std::size_t words = 0; words < kWordsPerFold && left >= 8; ++words, p += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    sum += static_cast<unsigned>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                 (lanes >> 48));
  }
  while (left-- > 0) sum += *p++;
  return static_cast<std::uint8_t>(sum);
}

}  // namespace kv
