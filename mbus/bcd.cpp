#include "mbus/bcd.h"

#include <bit>

namespace kv {

bool BcdToBinaryUpToInvalidDigit(std::uint32_t value, std::int32_t& result) {
  // "%x" prints no leading zeros: start at the most significant non-zero
  // digit (there is one: the value has a digit above 9).
  int shift = (31 - std::countl_zero(value)) & ~3;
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

}  // namespace kv
