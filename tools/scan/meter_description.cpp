/*
 * Turns the coded manufacturer and medium of an address into text for people. Manufacturer codes
 * are unpacked arithmetically, while media are looked up in a table. Both text functions return
 * something for any input, falling back to the code in hex.
 */
#include "tools/scan/meter_description.h"

#include <cstdio>

namespace kv::scan {

namespace {

constexpr unsigned kLetterBits = 5;
constexpr unsigned kLetterMask = 0x1F;
constexpr unsigned kLetters = 26;

struct MediumName {
  std::uint8_t code;
  const char* text;
};

// EN 13757-3's medium table, the codes meters commonly send.
constexpr MediumName kMedia[] = {
    {0x00, "other"},
    {0x01, "oil"},
    {0x02, "electricity"},
    {0x03, "gas"},
    {0x04, "heat (outlet)"},
    {0x05, "steam"},
    {0x06, "warm water (30-90 °C)"},
    {0x07, "water"},
    {0x08, "heat cost allocator"},
    {0x09, "compressed air"},
    {0x0A, "cooling (outlet)"},
    {0x0B, "cooling (inlet)"},
    {0x0C, "heat (inlet)"},
    {0x0D, "heat and cooling"},
    {0x0E, "bus or system component"},
    {0x0F, "unknown medium"},
    {0x15, "hot water (90 °C and above)"},
    {0x16, "cold water"},
    {0x17, "hot and cold water"},
    {0x18, "pressure"},
    {0x19, "A/D converter"},
    {0x1A, "smoke detector"},
    {0x1B, "room sensor"},
    {0x1C, "gas detector"},
    {0x20, "breaker (electricity)"},
    {0x21, "valve (gas or water)"},
    {0x25, "customer unit (display)"},
    {0x28, "waste water"},
    {0x29, "garbage"},
    {0x31, "communication controller"},
    {0x32, "unidirectional repeater"},
    {0x33, "bidirectional repeater"},
    {0x36, "radio converter (system side)"},
    {0x37, "radio converter (meter side)"},
};

}  // namespace

std::optional<std::string> ManufacturerLetters(std::uint16_t code) {
  // Three letters fill 15 bits, so a code with the top bit set cannot be letters.
  if ((code >> (3 * kLetterBits)) != 0) return std::nullopt;
  std::string letters(3, ' ');
  for (int i = 0; i < 3; ++i) {
    // Takes the highest group first. 0x0443 splits into 1, 2 and 3, which is ABC.
    const unsigned letter = (code >> (kLetterBits * (2 - i))) & kLetterMask;
    // Five bits can hold 0 and 27 to 31, which stand for no letter; one such group rejects the
    // whole code.
    if (letter < 1 || letter > kLetters) return std::nullopt;
    letters[static_cast<std::size_t>(i)] = static_cast<char>('A' - 1 + letter);
  }
  return letters;
}

std::string ManufacturerText(std::uint16_t code) {
  if (auto letters = ManufacturerLetters(code)) return *letters;
  // Four hex digits and the terminator fill this exactly; a 16-bit code never needs more.
  char text[5];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

std::string MediumText(std::uint8_t medium) {
  // A linear search, so the table's order does not matter as long as its codes stay unique.
  for (const MediumName& name : kMedia) {
    if (name.code == medium) return name.text;
  }
  char text[24];
  std::snprintf(text, sizeof text, "device type 0x%02X", medium);
  return text;
}

}  // namespace kv::scan
