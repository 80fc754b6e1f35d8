// Secondary addresses and masks: their 16-digit text, their wire bytes, and
// which addresses a mask selects.
#include "tools/scan/secondary_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::scan {
namespace {

// Checks the conversions between an address, its mask text and the eight bytes sent on the line,
// and then which masks select this one sample meter. The number is held as BCD, so its hex digits
// read like the decimal number. Text shows the number with its leading digit first, while the line
// carries its lowest byte first; the manufacturer has its low byte first in both. Open places are
// written as F, one digit at a time in the number and a whole FF byte in the other fields.
constexpr SecondaryAddress kMeter{0x12345678, 0x2EC4, 0x01, 0x04};  // KVD, heat

TEST(SecondaryAddress, TextIsTheSixteenHexDigitsInWireOrderAsOtherToolsWriteThem) {
  // The manufacturer's low byte first, as it travels: KVD, 0x2EC4, is C42E.
  EXPECT_EQ(AddressText(kMeter), "12345678C42E0104");
  EXPECT_EQ(AddressText({0x00000000, 0x0443, 0xFE, 0x07}), "000000004304FE07");
  // Leading zeros are kept, so the text has eight digits whatever the number.
  EXPECT_EQ(IdentificationText(0x00001234), "00001234");
}

TEST(SecondaryMask, ParsesSixteenHexDigitsAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The refused texts include one digit too few, one too many, and none. In the number F is the
  // wildcard, while A is neither a digit nor a wildcard.
  const Case cases[] = {
      {"FFFFFFFFFFFFFFFF", true},  {"1234FFFFFFFFFFFF", true},   {"12345678c42e0104", true},
      {"12345678FFFF010F", true},  // medium 0F is a medium, not a wildcard
      {"1234FFFFFFFFFFF", false},  {"1234FFFFFFFFFFFFF", false}, {"", false},
      {"1234A678FFFFFFFF", false},  // the identification number is decimal
      {"1234567GFFFFFFFF", false}, {"12345678 FFFFFFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto mask = SecondaryMask::Parse(c.text, &error);
    EXPECT_EQ(mask.has_value(), c.valid) << error;
    if (mask) {
      // Text() gives capitals even when the input was lower case, as with c42e, so the input is
      // raised before the comparison.
      std::string upper = c.text;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(mask->Text(), upper);
    } else {
      // A refusal must also say why.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(SecondaryMask, ParsedTextIsTheWireBytesInTheirOrder) {
  // What the scan prints is what it takes back, and each byte goes on the
  // line where the text has it.
  std::string error;
  const auto mask = SecondaryMask::Parse(AddressText(kMeter), &error);
  ASSERT_TRUE(mask) << error;
  // The text of an address parses to the mask that selects exactly that address, so a printed
  // address can be used as a mask.
  EXPECT_EQ(*mask, SecondaryMask::Exactly(kMeter));
  const std::array<std::uint8_t, 8> wire = {0x78, 0x56, 0x34, 0x12, 0xC4, 0x2E, 0x01, 0x04};
  EXPECT_EQ(mask->WireBytes(), wire);
}

TEST(SecondaryMask, WireBytesAreTheFieldsLeastSignificantByteFirst) {
  const std::array<std::uint8_t, 8> any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SecondaryMask().WireBytes(), any);
  const std::array<std::uint8_t, 8> exact = {0x78, 0x56, 0x34, 0x12, 0xC4, 0x2E, 0x01, 0x04};
  EXPECT_EQ(SecondaryMask::Exactly(kMeter).WireBytes(), exact);
  std::string error;
  // The leading digits 1234 are the number's two high bytes, so they travel third and fourth, as
  // 34 12.
  const std::array<std::uint8_t, 8> leading = {0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SecondaryMask::Parse("1234FFFFFFFFFFFF", &error)->WireBytes(), leading);
}

TEST(SecondaryMask, SelectsByDigitAndByWholeField) {
  struct Case {
    const char* mask;
    bool selects;  // kMeter
  };
  // Swapped manufacturer bytes must not match: FFC4 asks for C4 as the high byte, where the meter
  // has 2E.
  const Case cases[] = {
      {"FFFFFFFFFFFFFFFF", true},  {"12345678C42E0104", true},  {"1FFFFFF8FFFFFFFF", true},
      {"FFFFFFF8FFFFFFFF", true},  {"FFFFFFF7FFFFFFFF", false}, {"2FFFFFFFFFFFFFFF", false},
      {"12345678FFFFFF04", true},  {"12345678FFFFFF07", false}, {"12345678FFFF02FF", false},
      {"123456784304FFFF", false}, {"12345678FFFF01FF", true},
      // Each manufacturer byte has its own wildcard.
      {"12345678C4FFFFFF", true},  {"12345678FF2EFFFF", true},  {"12345678C4FF0104", true},
      {"123456782EFFFFFF", false}, {"12345678FFC4FFFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::string error;
    const auto mask = SecondaryMask::Parse(c.mask, &error);
    ASSERT_TRUE(mask) << error;
    EXPECT_EQ(mask->Matches(kMeter), c.selects);
    // Looking for an F works because no fixed field in this table contains one. A mask with medium
    // 0F would be exact and still have an F in its text.
    EXPECT_EQ(mask->IsExact(), std::string(c.mask).find('F') == std::string::npos);
  }
}

TEST(SecondaryMask, FixesOneDigitOrFieldAtATime) {
  // The With methods return a changed copy, so each line below starts again from a mask that is
  // open everywhere.
  const SecondaryMask any;
  EXPECT_EQ(any.Digit(0), SecondaryMask::kAnyDigit);
  // Digits are counted from the right: 0 is the last digit of the number and 7 the first.
  EXPECT_EQ(any.WithDigit(0, 8).Text(), "FFFFFFF8FFFFFFFF");
  EXPECT_EQ(any.WithDigit(7, 1).WithDigit(0, 8).Text(), "1FFFFFF8FFFFFFFF");
  // A digit fixed to 0 is a value like the others and must not read as open.
  EXPECT_EQ(any.WithDigit(3, 0).Digit(3), 0u);
  EXPECT_EQ(any.WithMedium(0x07).Text(), "FFFFFFFFFFFFFF07");
  EXPECT_EQ(any.WithVersion(0x02).Text(), "FFFFFFFFFFFF02FF");
  EXPECT_EQ(any.WithManufacturer(0x2EC4).Text(), "FFFFFFFFC42EFFFF");
  using Byte = SecondaryMask::ManufacturerByte;
  EXPECT_EQ(any.WithManufacturerByte(Byte::kHigh, 0x2E).Text(), "FFFFFFFFFF2EFFFF");
  EXPECT_EQ(any.WithManufacturerByte(Byte::kLow, 0xC4).Text(), "FFFFFFFFC4FFFFFF");
  EXPECT_EQ(any.OpenDigits(), 16);
  // A fixed digit closes one place and a manufacturer byte two: 16 - 1 - 2 = 13.
  EXPECT_EQ(any.WithDigit(0, 1).WithManufacturerByte(Byte::kLow, 0xC4).OpenDigits(), 13);
  EXPECT_TRUE(SecondaryMask::Exactly(kMeter).IsExact());
}

}  // namespace
}  // namespace kv::scan
