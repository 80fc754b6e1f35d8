// The identification number of an EN 13757-3 secondary address: eight BCD
// digits, least significant byte first on the line.
#pragma once

#include <cstdint>

namespace kv {

// The last eight decimal digits of a device address as the BCD
// identification number: 12345678 gives 0x12345678, 1234 gives 0x00001234.
constexpr std::uint32_t IdentificationNumber(std::int32_t device) {
  std::uint32_t id = 0;
  std::uint32_t rest = static_cast<std::uint32_t>(device);
  for (int digit = 0; digit < 8; ++digit) {
    id |= (rest % 10) << (4 * digit);
    rest /= 10;
  }
  return id;
}

static_assert(IdentificationNumber(12345678) == 0x12345678);
static_assert(IdentificationNumber(1234) == 0x00001234);

}  // namespace kv
