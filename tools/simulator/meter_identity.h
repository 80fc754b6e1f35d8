// Who the simulated meter is on the bus: its EN 13757-3 secondary address
// (identification number, manufacturer, version, medium) and its primary
// address, and how a selection telegram is matched against them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kv::sim {

inline constexpr std::uint8_t kMediumHeat = 0x04;  // heat meter, outlet

// The manufacturer's three letters packed as EN 13757-3 (IEC 62056-21) does:
// ((c1 - 64) << 10) | ((c2 - 64) << 5) | (c3 - 64). Upper-case A to Z only.
constexpr std::optional<std::uint16_t> EncodeManufacturer(std::string_view letters) {
  if (letters.size() != 3) return std::nullopt;
  std::uint16_t code = 0;
  for (char letter : letters) {
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    code = static_cast<std::uint16_t>((code << 5) | (letter - 64));
  }
  return code;
}

inline constexpr std::uint16_t kDefaultManufacturer = *EncodeManufacturer("KVD");

struct MeterIdentity {
  std::uint32_t identification = 12345678;  // 8 decimal digits, 0 to 99 999 999
  std::uint16_t manufacturer = kDefaultManufacturer;
  std::uint8_t version = 0x01;
  std::uint8_t medium = kMediumHeat;
  std::uint8_t primaryAddress = 1;  // 0 to 250
};

// The 8-digit BCD form of a decimal number below 10^8 (12345678 -> 0x12345678).
std::uint32_t DecimalToBcd(std::uint32_t value);

// True when the 8-byte secondary address of a selection telegram (CI 52:
// identification number BCD least significant byte first, manufacturer low
// byte first, version, medium) names this meter. A nibble F in the
// identification number matches any digit; FF in either byte of the
// manufacturer, in the version or in the medium matches anything there. Any
// other length does not match.
bool MatchesSelection(const MeterIdentity& meter, std::span<const std::uint8_t> address);

}  // namespace kv::sim
