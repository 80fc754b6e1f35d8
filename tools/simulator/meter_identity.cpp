/*
 * Converts numbers to packed BCD and compares a selection address with a meter field by field,
 * stopping at the first mismatch.
 */
#include "tools/simulator/meter_identity.h"

namespace kv::sim {

std::uint32_t DecimalToBcd(std::uint32_t value) {
  std::uint32_t bcd = 0;
  // Each round moves the lowest decimal digit into the next nibble up; digits beyond the eighth
  // are dropped.
  for (int shift = 0; shift < 32; shift += 4) {
    bcd |= (value % 10) << shift;
    value /= 10;
  }
  return bcd;
}

bool MatchesSelection(const MeterIdentity& meter, std::span<const std::uint8_t> address) {
  if (address.size() != 8) return false;
  const std::uint32_t own = DecimalToBcd(meter.identification % 100000000u);
  for (int digit = 0; digit < 8; ++digit) {
    const std::uint8_t byte = address[digit / 2];
    // Digit 0 is the least significant and sits in the low nibble of the first byte. For 12345678
    // the bytes are 78 56 34 12, so digit 3 is the 5 in 56.
    const unsigned wanted = (digit % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
    if (wanted == 0xF) continue;
    if (wanted != ((own >> (4 * digit)) & 0xF)) return false;
  }
  // FF is the wildcard of each of the manufacturer's two bytes on its own.
  if (address[4] != 0xFF && address[4] != (meter.manufacturer & 0xFF)) return false;
  if (address[5] != 0xFF && address[5] != (meter.manufacturer >> 8)) return false;
  if (address[6] != 0xFF && address[6] != meter.version) return false;
  if (address[7] != 0xFF && address[7] != meter.medium) return false;
  return true;
}

}  // namespace kv::sim
