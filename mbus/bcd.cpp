#include "mbus/bcd.h"

#include <bit>

namespace kv {

bool BcdToBinary(std::uint32_t value, std::int32_t& result) {
  // "%x" prints no leading zeros: start at the most significant non-zero
  // digit (digit 0 for the value 0).
  int shift = value == 0 ? 0 : (31 - std::countl_zero(value)) & ~3;
  if (((value >> shift) & 0xF) > 9) return false;  // "%d" finds no digit
  std::int32_t number = 0;
  for (; shift >= 0; shift -= 4) {
    const std::uint32_t digit = (value >> shift) & 0xF;
    if (digit > 9) break;  // "%d" stops at the first non-decimal character
    number = number * 10 + static_cast<std::int32_t>(digit);
  }
  result = number;
  return true;
}

namespace {

// True when any of the low `digitCount` digits of `raw` is above 9: adding 6
// to every digit carries out of exactly those digits that exceed 9 (and out
// of nothing when none does).
bool HasDigitAbove9(std::uint64_t raw, unsigned digitCount) {
  const unsigned bits = 4 * digitCount;
  const std::uint64_t sixes = 0x6666666666666666ULL >> (64 - bits);
  const std::uint64_t carryBits = (0x1111111111111111ULL >> (64 - bits)) << 4;
  return (((raw + sixes) ^ raw ^ sixes) & carryBits) != 0;
}

}  // namespace

bool ReadBcdField(std::uint64_t raw, unsigned digitCount, std::int64_t& result) {
  const unsigned signShift = 4 * (digitCount - 1);
  raw &= ~std::uint64_t{0} >> (64 - 4 * digitCount);
  const bool negative = ((raw >> signShift) & 0xF) == 0xF;
  if (negative) raw &= ~(std::uint64_t{0xF} << signShift);
  if (HasDigitAbove9(raw, digitCount)) return false;

  // Every digit is decimal now, so BcdToBinary spells the number exactly.
  std::int32_t low = 0;
  std::int32_t high = 0;
  if (digitCount > 8) {
    BcdToBinary(static_cast<std::uint32_t>(raw & 0xFFFFFF), low);
    BcdToBinary(static_cast<std::uint32_t>(raw >> 24), high);
  } else {
    BcdToBinary(static_cast<std::uint32_t>(raw), low);
  }
  const std::int64_t magnitude = std::int64_t{high} * 1000000 + low;
  result = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace kv
