/*
 * Builds a table of register groups and reads users' address texts against it. AppendGroup gives a
 * group one default format per data type and SetAddressFormat then rewrites one of them, so a
 * group has to be appended before its formats can be set. ParseAddressText finds the group by the
 * name that opens the text, picks the format for the caller's data type and reads the parts
 * through ParseNumberPart. Device-address texts take a separate path, with the table's own radix
 * and range. Both paths build numbers with DigitValue and Accumulate, and the table's methods
 * answer 1 for success and 0 for a refusal.
 */
#include "driver/register_groups.h"

#include <cstring>
#include <limits>

namespace kv {

namespace {

// Digit value of c in radix, or -1. Radices other than 2, 8, 10 and 16 have
// no digits at all, so every text in them is refused.
int DigitValue(char c, std::int32_t radix) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  }
  switch (radix) {
    case 2:
    case 8:
    case 10:
    case 16:
      // The digit was worked out without regard to radix, so it is narrowed here: 'A' is 10 and
      // passes in radix 16 but not in radix 10, and '8' is refused in radix 8.
      return digit >= 0 && digit < radix ? digit : -1;
    default:
      return -1;
  }
}

// value = value * radix + digit, refused when the result leaves int32: a run
// of digits too long for 32 bits must not wrap into a value that passes the
// range test.
bool Accumulate(std::int32_t* value, std::int32_t radix, int digit) {
  // The 64-bit product cannot overflow itself. In radix 10, 214748364 followed by 7 gives the
  // largest int32 and passes; followed by 8 it is refused and *value keeps 214748364.
  const std::int64_t next = static_cast<std::int64_t>(*value) * radix + digit;
  if (next > std::numeric_limits<std::int32_t>::max() ||
      next < std::numeric_limits<std::int32_t>::min()) {
    return false;
  }
  *value = static_cast<std::int32_t>(next);
  return true;
}

// Compares exactly length characters without stopping at a terminator, so both texts must be at
// least that long; ParseAddressText checks this before it calls.
bool EqualsIgnoringAsciiCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Looks at bits 0 to 8, the same range AppendGroup walks, so formatCount equals the number of
// formats. A mask of 0x205 has bits 0, 2 and 9 set and counts as 2.
int CountTypeBits(std::int32_t mask) {
  int count = 0;
  for (int bit = 0; bit < kDataTypeBits; ++bit) {
    if (mask & (1 << bit)) ++count;
  }
  return count;
}

}  // namespace

int ParseNumberPart(const char* text, std::int32_t* value, std::int32_t width,
                    std::int32_t minimum, std::int32_t maximum, std::int32_t radix) {
  if (text == nullptr || value == nullptr || width < 0) return 0;
  *value = 0;
  // A fixed width reads just that many characters: with width 2, "12.5" gives 12, while "1" fails
  // at its terminator.
  if (width > 0) {
    for (std::int32_t i = 0; i < width; ++i) {
      const int digit = DigitValue(text[i], radix);  // the terminator is no digit
      if (digit < 0 || !Accumulate(value, radix, digit)) return 0;
    }
  } else {
    int digits = 0;
    for (const char* p = text; *p != '\0'; ++p, ++digits) {
      const int digit = DigitValue(*p, radix);
      if (digit < 0) break;
      if (!Accumulate(value, radix, digit)) return 0;
    }
    // Without this test the 0 stored at the start would pass as a number whenever the range
    // includes 0.
    if (digits == 0) return 0;
  }
  return *value >= minimum && *value <= maximum ? 1 : 0;
}

// Names are not checked for duplicates. Appending may move the stored groups, so a reference
// obtained from group() must not be kept across this call.
int RegisterGroupTable::AppendGroup(const char* name, std::int32_t typeMask,
                                    std::int32_t flags) {
  if (name == nullptr || std::strlen(name) > kMaxGroupNameLength) return 0;
  RegisterGroup group{};
  // The record starts zeroed and its last byte is never copied over, so the name stays terminated.
  std::strncpy(group.name, name, kGroupNameSize - 1);
  group.flags = flags;
  group.typeMask[0] = typeMask;
  group.typeMask[1] = typeMask;
  group.formatCount = static_cast<std::uint16_t>(CountTypeBits(typeMask));
  group.formats.reserve(group.formatCount);
  for (int bit = 0; bit < kDataTypeBits; ++bit) {
    if ((typeMask & (1 << bit)) == 0) continue;
    // The zeroed fields matter: minimum 0 and width 0 make the default one decimal part of any
    // length from 0 to 65535.
    AddressFormat format{};
    format.type = static_cast<std::uint16_t>(1 << bit);
    format.partCount = 1;
    format.separator[0] = '.';
    format.maximum[0] = 65535;
    format.radix = 10;
    group.formats.push_back(format);
  }
  groups_.push_back(std::move(group));
  return 1;
}

int RegisterGroupTable::SetAddressFormat(const char* name, std::int16_t type,
                                         std::int32_t partCount, std::int32_t radix,
                                         char separator, const std::int32_t* minimums,
                                         const std::int32_t* maximums,
                                         const std::int32_t* widths) {
  if (name == nullptr || partCount > kMaxAddressParts) return 0;
  // All widths are checked before anything is written, so a refusal leaves the format as it was.
  if (widths != nullptr) {
    for (std::int32_t k = 0; k < partCount; ++k) {
      if (widths[k] < 0) return 0;
    }
  }
  for (RegisterGroup& group : groups_) {
    if (std::strcmp(group.name, name) != 0) continue;
    for (AddressFormat& format : group.formats) {
      // Each stored type is a single bit, so a type combining several bits matches no format.
      if (format.type != static_cast<std::uint16_t>(type)) continue;
      format.radix = radix;
      // The separator is kept as a terminated string because ParseAddressText searches for it with
      // strstr.
      format.separator[0] = separator;
      format.separator[1] = '\0';
      format.partCount = partCount;
      for (std::int32_t k = 0; k < partCount; ++k) {
        format.minimum[k] = minimums != nullptr ? minimums[k] : 0;
        format.maximum[k] = maximums != nullptr ? maximums[k] : 65535;
        format.width[k] = widths != nullptr ? widths[k] : 0;
      }
      return 1;
    }
  }
  return 0;
}

int RegisterGroupTable::SetDeviceAddressRule(std::int32_t radix, std::int32_t minimum,
                                             std::int32_t maximum) {
  // Other radices without digits, such as 7, are stored, and ParseDeviceNumber then refuses every
  // text.
  if (radix == -1 || minimum > maximum) return 0;
  deviceRadix_ = radix;
  deviceMinimum_ = minimum;
  deviceMaximum_ = maximum;
  return 1;
}

int RegisterGroupTable::ParseDeviceNumber(const char* text, std::int32_t* value) const {
  // Asking for the digit '0' tests whether the radix has digits at all; the loop would not find
  // out on an empty text.
  if (text == nullptr || value == nullptr || DigitValue('0', deviceRadix_) < 0) return 0;
  std::int32_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const int digit = DigitValue(*p, deviceRadix_);
    // Unlike a part of width 0, where a non-digit ends the number, any foreign character here
    // refuses the whole text.
    if (digit < 0 || !Accumulate(&result, deviceRadix_, digit)) return 0;
  }
  if (result < deviceMinimum_ || result > deviceMaximum_) return 0;
  *value = result;
  return 1;
}

int RegisterGroupTable::ParseAddressText(const char* text, RegisterAddress* address) const {
  if (text == nullptr || address == nullptr) return 0;
  const std::size_t textLength = std::strlen(text);

  // The first group whose name opens the text (ignoring case) and is followed
  // by the end or a digit; no later group is tried once one has matched.
  const RegisterGroup* group = nullptr;
  std::uint32_t index = 0;
  std::size_t nameLength = 0;
  for (; index < groups_.size(); ++index) {
    const RegisterGroup& candidate = groups_[index];
    nameLength = std::strlen(candidate.name);
    if (textLength < nameLength) continue;
    if (!EqualsIgnoringAsciiCase(text, candidate.name, nameLength)) continue;
    const char next = text[nameLength];
    // The digit test keeps a short name from claiming a longer one: with groups D and DX, "DX5"
    // passes over D because 'X' follows. A hexadecimal part therefore has to open with a decimal
    // digit, as in 0FF.
    if (next == '\0' || (next >= '0' && next <= '9')) {
      group = &candidate;
      break;
    }
  }
  if (group == nullptr || group->formats.empty()) return 0;

  const AddressFormat* format = nullptr;
  for (const AddressFormat& candidate : group->formats) {
    if (candidate.type == static_cast<std::uint16_t>(address->dataType)) {
      format = &candidate;
      break;
    }
  }
  if (format == nullptr) return 0;
  address->groupIndex = static_cast<std::int16_t>(index);

  // A format without parts takes the bare name, in exact case here, and leaves the number fields
  // untouched.
  if (format->partCount == 0) return std::strcmp(text, group->name) == 0 ? 1 : 0;

  const char* rest = text + nameLength;
  if (format->width[0] != 0) {
    const char* separator = std::strstr(rest, format->separator);
    // With width 2, "123.4" is refused here; ParseNumberPart alone would read 12 and not notice
    // the 3.
    if (separator != nullptr && separator - rest != format->width[0]) return 0;
  }
  if (!ParseNumberPart(rest, &address->number, format->width[0], format->minimum[0],
                       format->maximum[0], format->radix)) {
    return 0;
  }
  std::int16_t* const further[] = {&address->number2, &address->number3, &address->number4};
  const std::size_t separatorLength = std::strlen(format->separator);
  // Each search starts behind the previous separator. For "3.7" in two parts, number is already 3,
  // the first search finds the dot, and 7 goes to number2.
  const char* position = rest;
  for (std::int32_t k = 1; k < format->partCount; ++k) {
    const char* separator = std::strstr(position, format->separator);
    if (separator == nullptr) return 0;
    position = separator + separatorLength;
    // The part is range-tested as int32 before its low 16 bits are stored, so 40000 ends up as
    // -25536 in the address field.
    std::int32_t part = 0;
    if (!ParseNumberPart(position, &part, format->width[k], format->minimum[k],
                         format->maximum[k], format->radix)) {
      return 0;
    }
    *further[k - 1] = static_cast<std::int16_t>(part & 0xFFFF);
  }
  return 1;
}

}  // namespace kv
