/*
 * Holds a secondary address in which some positions may be wildcards, and converts it between
 * text, wire bytes and fields. A mask is stored as an ordinary address whose open positions are F
 * digits in the identification number and FF in the other bytes, so printing and sending need no
 * special case. Parse and Exactly make a mask from outside data; the With functions leave their
 * mask as it is and return a changed copy, which lets a search keep the parent while it tries the
 * parts. Digits count from the least significant, while text begins with the most significant.
 */
#include "tools/scan/secondary_address.h"

#include <cstdio>
#include <utility>

namespace kv::scan {

namespace {

std::optional<unsigned> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// 'c', built by appending: GCC 12 at -O3 (the Windows build) warns falsely
// about strings made by prepending to a temporary one.
std::string Quoted(char c) {
  std::string quoted(1, '\'');
  quoted.push_back(c);
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

std::string AddressText(const SecondaryAddress& address) {
  // Sixteen digits and the terminating zero; each field prints at its full width, so leading zeros
  // stay.
  char text[17];
  std::snprintf(text, sizeof text, "%08X%02X%02X%02X%02X", address.identification,
                address.manufacturer & 0xFFu, address.manufacturer >> 8, address.version,
                address.medium);
  return text;
}

std::string IdentificationText(std::uint32_t identification) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", identification);
  return text;
}

SecondaryMask SecondaryMask::Exactly(const SecondaryAddress& address) {
  return SecondaryMask(address);
}

// Writes *error only when it refuses the text, and without a null check, so a caller must pass a
// valid pointer.
std::optional<SecondaryMask> SecondaryMask::Parse(std::string_view text, std::string* error) {
  if (text.size() != 16) {
    *error =
        "a mask is 16 hex digits in wire order: identification number (8 digits, F for any), "
        "manufacturer (its low byte, then its high byte: C42E for KVD), version, medium "
        "(FF for any byte)";
    return std::nullopt;
  }
  // Sixteen digits of four bits fill this value exactly, so no digit is shifted out.
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto digit = HexDigit(text[i]);
    if (!digit) {
      std::string message = Quoted(text[i]);
      message.append(" is no hex digit");
      *error = std::move(message);
      return std::nullopt;
    }
    const bool inIdentification = i < kDigits;
    // Only the first eight characters are held to decimal digits or F. In the bytes after them any
    // hex digit will do, and a single F, as in F4, is an ordinary value: only FF is a wildcard.
    if (inIdentification && *digit > 9 && *digit != kAnyDigit) {
      std::string message("the identification number has decimal digits or F, not ");
      message.append(Quoted(text[i]));
      *error = std::move(message);
      return std::nullopt;
    }
    value = value << 4 | *digit;
  }
  SecondaryAddress fields;
  // 12345678C42E0104 gives identification 12345678, low byte C4 and high byte 2E, so manufacturer
  // 2EC4, then version 01 and medium 04.
  fields.identification = static_cast<std::uint32_t>(value >> 32);
  // The manufacturer's bytes are written as they travel, low byte first.
  const auto low = static_cast<std::uint16_t>((value >> 24) & 0xFF);
  const auto high = static_cast<std::uint16_t>((value >> 16) & 0xFF);
  fields.manufacturer = static_cast<std::uint16_t>(high << 8 | low);
  fields.version = static_cast<std::uint8_t>(value >> 8);
  fields.medium = static_cast<std::uint8_t>(value);
  return SecondaryMask(fields);
}

std::string SecondaryMask::Text() const { return AddressText(fields_); }

// Multi-byte fields go out low byte first, whatever the byte order of the machine: 12345678 with
// manufacturer 2EC4, version 01 and medium 04 becomes 78 56 34 12 C4 2E 01 04.
std::array<std::uint8_t, 8> SecondaryMask::WireBytes() const {
  const std::uint32_t id = fields_.identification;
  return {static_cast<std::uint8_t>(id),
          static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(id >> 16),
          static_cast<std::uint8_t>(id >> 24),
          static_cast<std::uint8_t>(fields_.manufacturer),
          static_cast<std::uint8_t>(fields_.manufacturer >> 8),
          fields_.version,
          fields_.medium};
}

// Wildcards count only on the mask's side. An address that itself has F or FF in a position
// matches only a mask that is open there.
bool SecondaryMask::Matches(const SecondaryAddress& address) const {
  for (int i = 0; i < kDigits; ++i) {
    const unsigned wanted = Digit(i);
    if (wanted != kAnyDigit && wanted != ((address.identification >> (4 * i)) & 0xF)) {
      return false;
    }
  }
  for (ManufacturerByte which : {ManufacturerByte::kLow, ManufacturerByte::kHigh}) {
    const std::uint8_t wanted = ManufacturerByteOf(which);
    const auto own = static_cast<std::uint8_t>(address.manufacturer >> (8 * static_cast<int>(which)));
    if (wanted != kAnyByte && wanted != own) return false;
  }
  return (fields_.version == kAnyByte || fields_.version == address.version) &&
         (fields_.medium == kAnyByte || fields_.medium == address.medium);
}

// A mask with all eight digits fixed is still not exact while one of the four bytes is FF.
bool SecondaryMask::IsExact() const {
  for (int i = 0; i < kDigits; ++i) {
    if (Digit(i) == kAnyDigit) return false;
  }
  return OpenDigits() == 0;
}

// Counts in hex digits, so an open byte weighs two: 1234FFFF with only the version open besides
// gives 4 + 2 = 6.
int SecondaryMask::OpenDigits() const {
  int open = 0;
  for (int i = 0; i < kDigits; ++i) open += Digit(i) == kAnyDigit ? 1 : 0;
  for (std::uint8_t byte : {ManufacturerByteOf(ManufacturerByte::kLow),
                            ManufacturerByteOf(ManufacturerByte::kHigh), fields_.version,
                            fields_.medium}) {
    open += byte == kAnyByte ? 2 : 0;
  }
  return open;
}

std::uint8_t SecondaryMask::ManufacturerByteOf(ManufacturerByte which) const {
  // The enumerator's value times 8 is the shift, so kLow must stay 0 and kHigh 1. Matches and
  // WithManufacturerByte rely on the same values.
  return static_cast<std::uint8_t>(fields_.manufacturer >> (8 * static_cast<int>(which)));
}

SecondaryMask SecondaryMask::WithManufacturerByte(ManufacturerByte which,
                                                  std::uint8_t value) const {
  SecondaryAddress fields = fields_;
  const int shift = 8 * static_cast<int>(which);
  // Clears the chosen byte, then puts the new one in: 2EC4 with 10 as its high byte becomes 10C4.
  // The cast drops the upper bits that the inverted int mask sets.
  fields.manufacturer = static_cast<std::uint16_t>((fields.manufacturer & ~(0xFF << shift)) |
                                                   (value << shift));
  return SecondaryMask(fields);
}

// The index must be 0 to 7; a larger one would shift by the full width of the number or more.
unsigned SecondaryMask::Digit(int index) const {
  return (fields_.identification >> (4 * index)) & 0xF;
}

SecondaryMask SecondaryMask::WithDigit(int index, unsigned value) const {
  SecondaryAddress fields = fields_;
  const unsigned shift = 4 * static_cast<unsigned>(index);
  // Masking the value to four bits keeps it from spilling into the next digits. Digit 1 of
  // 123456F8 set to 3 gives 12345638.
  fields.identification = (fields.identification & ~(0xFu << shift)) | ((value & 0xF) << shift);
  return SecondaryMask(fields);
}

// Sets both bytes at once; a code with FF in one of them leaves that byte open.
SecondaryMask SecondaryMask::WithManufacturer(std::uint16_t code) const {
  SecondaryAddress fields = fields_;
  fields.manufacturer = code;
  return SecondaryMask(fields);
}

SecondaryMask SecondaryMask::WithVersion(std::uint8_t version) const {
  SecondaryAddress fields = fields_;
  fields.version = version;
  return SecondaryMask(fields);
}

SecondaryMask SecondaryMask::WithMedium(std::uint8_t medium) const {
  SecondaryAddress fields = fields_;
  fields.medium = medium;
  return SecondaryMask(fields);
}

}  // namespace kv::scan
