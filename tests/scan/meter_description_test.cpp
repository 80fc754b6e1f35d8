// A secondary address's manufacturer and medium in words.
#include "tools/scan/meter_description.h"

#include <gtest/gtest.h>

namespace kv::scan {
namespace {

// Checks how a meter's 16-bit manufacturer code and its medium byte become text, including the
// hexadecimal fallback for values that have no letters or no name.
TEST(MeterDescription, ManufacturerCodesAreThreeLettersOrTheirHex) {
  struct Case {
    std::uint16_t code;
    const char* text;
    bool letters;
  };
  // Each letter takes five bits, with A as 1: 0x2EC4 splits into 11, 22 and 4, which reads KVD. A
  // group of 0 or above 26 is no letter, so 0x0000 stays hex.
  const Case cases[] = {
      {0x2EC4, "KVD", true},   {0x0443, "ABC", true},   {0x0421, "AAA", true},
      {0x6B5A, "ZZZ", true},   {0x0000, "0000", false}, {0xFFFF, "FFFF", false},
      {0x6B5B, "6B5B", false},  // a 27th letter
      {0x8421, "8421", false},  // the top bit set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ManufacturerText(c.code), c.text);
    EXPECT_EQ(ManufacturerLetters(c.code).has_value(), c.letters);
  }
}

TEST(MeterDescription, MediaByTheirNames) {
  EXPECT_EQ(MediumText(0x04), "heat (outlet)");
  EXPECT_EQ(MediumText(0x07), "water");
  EXPECT_EQ(MediumText(0x02), "electricity");
  EXPECT_EQ(MediumText(0x0C), "heat (inlet)");
  EXPECT_EQ(MediumText(0x16), "cold water");
  EXPECT_EQ(MediumText(0x28), "waste water");
  EXPECT_EQ(MediumText(0x37), "radio converter (meter side)");
  // A code without a name still shows its value.
  EXPECT_EQ(MediumText(0x3C), "device type 0x3C");
  EXPECT_EQ(MediumText(0xFF), "device type 0xFF");
}

}  // namespace
}  // namespace kv::scan
