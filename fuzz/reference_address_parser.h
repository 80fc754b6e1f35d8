// The address parsing rules written out plainly, step by step, as an oracle
// for the fuzz target: what ParseNumberPart, ParseDeviceNumber and
// ParseAddressText must answer for a text. Where the rules leave a case to
// the implementation (digit runs too long for 32 bits, negative widths,
// device radices without digits) the oracle answers kOpen and the target
// checks only the invariants that hold either way.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "driver/register_groups.h"

namespace kv::fuzz::reference {

enum class Outcome { kRefused, kAccepted, kOpen };

struct Number {
  Outcome outcome = Outcome::kRefused;
  std::int32_t value = 0;  // when accepted
};

// Radix 2 has the digits 0 and 1, as this driver chose; other radices
// without a digit rule have none.
inline int Digit(char c, std::int32_t radix) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  const bool hasDigits = radix == 2 || radix == 8 || radix == 10 || radix == 16;
  return hasDigits && d >= 0 && d < radix ? d : -1;
}

inline bool Accumulate(std::int64_t& value, std::int32_t radix, int digit) {
  value = value * radix + digit;
  return value <= std::numeric_limits<std::int32_t>::max();
}

inline Number NumberPart(const char* text, std::int32_t width, std::int32_t minimum,
                         std::int32_t maximum, std::int32_t radix) {
  if (width < 0) return {Outcome::kOpen};
  std::int64_t value = 0;
  if (width > 0) {
    // Exactly `width` digits; the terminator is no digit, so the text ends
    // the run before it could be overrun.
    for (std::int32_t i = 0; i < width; ++i) {
      const int d = Digit(text[i], radix);
      if (d < 0) return {Outcome::kRefused};
      if (!Accumulate(value, radix, d)) return {Outcome::kOpen};
    }
  } else {
    int digits = 0;
    for (const char* p = text; Digit(*p, radix) >= 0; ++p, ++digits) {
      if (!Accumulate(value, radix, Digit(*p, radix))) return {Outcome::kOpen};
    }
    if (digits == 0) return {Outcome::kRefused};
  }
  if (value < minimum || value > maximum) return {Outcome::kRefused};
  return {Outcome::kAccepted, static_cast<std::int32_t>(value)};
}

inline Number DeviceNumber(const RegisterGroupTable& table, const char* text) {
  const std::int32_t radix = table.deviceRadix();
  if (Digit('0', radix) < 0) return {Outcome::kOpen};
  std::int64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const int d = Digit(*p, radix);
    if (d < 0) return {Outcome::kRefused};
    if (!Accumulate(value, radix, d)) return {Outcome::kOpen};
  }
  if (value < table.deviceMinimum() || value > table.deviceMaximum()) return {Outcome::kRefused};
  return {Outcome::kAccepted, static_cast<std::int32_t>(value)};
}

struct Address {
  Outcome outcome = Outcome::kRefused;
  const AddressFormat* format = nullptr;  // once group and type were found
  std::int16_t groupIndex = 0;            // written once the format was found
  std::int32_t number = 0;
  std::int16_t further[3] = {};           // number2 to number4, when accepted
};

inline bool EqualIgnoringCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

inline Address AddressText(const RegisterGroupTable& table, const char* text, std::int16_t dataType) {
  Address result;
  const std::size_t textLength = std::strlen(text);
  // 1. The first group whose name opens the text, ignoring case, followed by
  //    the end of the text or a decimal digit; no other group is tried.
  std::uint32_t index = 0;
  const RegisterGroup* group = nullptr;
  for (; index < table.groupCount(); ++index) {
    const RegisterGroup& g = table.group(index);
    const std::size_t length = std::strlen(g.name);
    if (textLength < length || !EqualIgnoringCase(text, g.name, length)) continue;
    if (text[length] == '\0' || (text[length] >= '0' && text[length] <= '9')) {
      group = &g;
      break;
    }
  }
  if (group == nullptr) return result;
  // 2, 3. The group's format of the requested type.
  for (const AddressFormat& f : group->formats) {
    if (f.type == static_cast<std::uint16_t>(dataType)) {
      result.format = &f;
      break;
    }
  }
  if (result.format == nullptr) return result;
  const AddressFormat& format = *result.format;
  // 4. The group index is written from here on.
  result.groupIndex = static_cast<std::int16_t>(index);
  // 5. No number parts: the bare name, letter case included.
  const std::size_t nameLength = std::strlen(group->name);
  if (format.partCount == 0) {
    result.outcome = std::strcmp(text, group->name) == 0 ? Outcome::kAccepted : Outcome::kRefused;
    return result;
  }
  // 6. A fixed-width first part must end right at the first separator.
  const char* rest = text + nameLength;
  if (format.width[0] != 0) {
    const char* separator = std::strstr(rest, format.separator);
    if (separator != nullptr && separator - rest != format.width[0]) return result;
  }
  // 7. The first part.
  const Number first = NumberPart(rest, format.width[0], format.minimum[0], format.maximum[0], format.radix);
  if (first.outcome != Outcome::kAccepted) {
    result.outcome = first.outcome;
    return result;
  }
  result.number = first.value;
  // 8. Each further part behind the next separator; its low 16 bits are kept.
  const char* position = rest;
  for (std::int32_t k = 1; k < format.partCount; ++k) {
    const char* separator = std::strstr(position, format.separator);
    if (separator == nullptr) return result;
    position = separator + std::strlen(format.separator);
    const Number part = NumberPart(position, format.width[k], format.minimum[k], format.maximum[k], format.radix);
    if (part.outcome != Outcome::kAccepted) {
      result.outcome = part.outcome;
      return result;
    }
    result.further[k - 1] = static_cast<std::int16_t>(part.value & 0xFFFF);
  }
  // 9. What follows the last part is not examined.
  result.outcome = Outcome::kAccepted;
  return result;
}

}  // namespace kv::fuzz::reference
