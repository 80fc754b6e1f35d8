// Binary-coded decimal values of EN 13757-3 data records (type A).
#pragma once

#include <cstdint>

namespace kv {

// Reads a BCD value the way printing it with "%x" and scanning that text
// with "%d" does: the hexadecimal digits from the most significant non-zero
// one down to the first digit above 9 are taken as decimal digits. 0x123456
// gives 123456, 0x12A456 gives 12, 0 gives 0. A leading digit above 9 (such
// as 0xF12345) yields no number: returns false and leaves `result` alone.
bool BcdToBinary(std::uint32_t value, std::int32_t& result);

// Reads a BCD field of `digitCount` digits (6, 8 or 12; the low digits of
// `raw`, least significant first) as EN 13757-3 defines it: a most
// significant digit F makes the value negative, the other digits give the
// magnitude. Any other digit above 9 makes the field invalid: returns false
// and leaves `result` alone. A 12-digit field is read as its high half
// (digits 7 to 12) times 1 000 000 plus its low half (digits 1 to 6).
bool ReadBcdField(std::uint64_t raw, unsigned digitCount, std::int64_t& result);

}  // namespace kv
