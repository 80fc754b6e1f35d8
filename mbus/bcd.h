// Binary-coded decimal values of EN 13757-3 data records (type A).
#pragma once

#include <cstdint>

namespace kv {

// True when any of the low `digitCount` digits (1 to 15) of `raw` is above
// 9: adding 6 to every digit carries out of a digit exactly when it, or a
// digit below it, exceeds 9.
constexpr bool HasDigitAbove9(std::uint64_t raw, unsigned digitCount) {
  const unsigned bits = 4 * digitCount;
  const std::uint64_t sixes = 0x6666666666666666ULL >> (64 - bits);
  const std::uint64_t carryBits = (0x1111111111111111ULL >> (64 - bits)) << 4;
  return (((raw + sixes) ^ raw ^ sixes) & carryBits) != 0;
}

// The number that up to eight decimal digits spell: digit pairs to bytes,
// byte pairs to 16-bit halves, halves to the whole.
constexpr std::uint32_t DecimalDigits(std::uint32_t bcd) {
  bcd = (bcd & 0x0F0F0F0F) + ((bcd >> 4) & 0x0F0F0F0F) * 10;
  bcd = (bcd & 0x00FF00FF) + ((bcd >> 8) & 0x00FF00FF) * 100;
  return (bcd & 0xFFFF) + (bcd >> 16) * 10000;
}

// BcdToBinary for a value with a digit above 9.
[[nodiscard]] bool BcdToBinaryUpToInvalidDigit(std::uint32_t value, std::int32_t& result);

// Reads a BCD value the way printing it with "%x" and scanning that text
// with "%d" does: the hexadecimal digits from the most significant non-zero
// one down to the first digit above 9 are taken as decimal digits. 0x123456
// gives 123456, 0x12A456 gives 12, 0 gives 0. A leading digit above 9 (such
// as 0xF12345) yields no number: returns false and leaves `result` alone.
[[nodiscard]] inline bool BcdToBinary(std::uint32_t value, std::int32_t& result) {
  if (HasDigitAbove9(value, 8)) return BcdToBinaryUpToInvalidDigit(value, result);
  result = static_cast<std::int32_t>(DecimalDigits(value));
  return true;
}

// Reads a BCD field of `digitCount` digits (6, 8 or 12; the low digits of
// `raw`, least significant first) as EN 13757-3 defines it: a most
// significant digit F makes the value negative, the other digits give the
// magnitude. Any other digit above 9 makes the field invalid: returns false
// and leaves `result` alone. A 12-digit field is read as its high half
// (digits 7 to 12) times 1 000 000 plus its low half (digits 1 to 6).
[[nodiscard]] inline bool ReadBcdField(std::uint64_t raw, unsigned digitCount, std::int64_t& result) {
  const unsigned signShift = 4 * (digitCount - 1);
  raw &= ~std::uint64_t{0} >> (64 - 4 * digitCount);
  const bool negative = ((raw >> signShift) & 0xF) == 0xF;
  if (negative) raw &= ~(std::uint64_t{0xF} << signShift);
  if (HasDigitAbove9(raw, digitCount)) return false;

  // Every digit is decimal now, so the digits spell the number exactly.
  std::int32_t low = 0;
  std::int32_t high = 0;
  if (digitCount > 8) {
    low = static_cast<std::int32_t>(DecimalDigits(static_cast<std::uint32_t>(raw & 0xFFFFFF)));
    high = static_cast<std::int32_t>(DecimalDigits(static_cast<std::uint32_t>(raw >> 24)));
  } else {
    low = static_cast<std::int32_t>(DecimalDigits(static_cast<std::uint32_t>(raw)));
  }
  const std::int64_t magnitude = std::int64_t{high} * 1000000 + low;
  result = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace kv
