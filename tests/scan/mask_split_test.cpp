// Where a mask that several meters answer is split, and into what.
#include "tools/scan/mask_split.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/scan/meter_description.h"

namespace kv::scan {
namespace {

// Pins down the order in which NextSplit opens a mask's fields and the masks that Part makes of
// them, all compared in the 16-character text form: eight digits, two manufacturer bytes low byte
// first, version, medium. The tests dereference parsed masks and splits directly, so the literals
// must be valid and still have an open field where a split is taken.
SecondaryMask Mask(const char* text) {
  std::string error;
  return *SecondaryMask::Parse(text, &error);
}

TEST(MaskSplit, TheLeastSignificantOpenDigitFirstThenManufacturerBytesMediumVersion) {
  struct Case {
    const char* mask;
    SplitField field;
    int digit;
    std::uint32_t count;
  };
  // Digit 0 is the rightmost. In FFF45678 the open digits are 5, 6 and 7, so 5 is next. A byte
  // field has 255 parts, not 256, because FF is the wildcard.
  const Case cases[] = {
      {"FFFFFFFFFFFFFFFF", SplitField::kDigit, 0, 10},
      {"FFFFFFF8FFFFFFFF", SplitField::kDigit, 1, 10},
      {"1234FFFFFFFFFFFF", SplitField::kDigit, 0, 10},
      {"FFF45678FFFFFFFF", SplitField::kDigit, 5, 10},
      {"12345678FFFFFFFF", SplitField::kManufacturerHigh, 0, 255},
      {"12345678C4FFFFFF", SplitField::kManufacturerHigh, 0, 255},
      {"12345678FF2EFFFF", SplitField::kManufacturerLow, 0, 255},
      {"12345678C42EFFFF", SplitField::kMedium, 0, 255},
      {"12345678C42EFF04", SplitField::kVersion, 0, 255},
      {"12345678FFFF0104", SplitField::kManufacturerHigh, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const auto split = NextSplit(Mask(c.mask));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->field, c.field);
    EXPECT_EQ(split->digit, c.digit);
    EXPECT_EQ(split->count, c.count);
  }
  // An exact mask has nothing left to split.
  EXPECT_FALSE(NextSplit(Mask("12345678C42E0104")));
}

TEST(MaskSplit, PartsFixTheFieldToEveryValueButTheWildcard) {
  const SecondaryMask parent = Mask("FFFFFFF8FFFFFFFF");
  const MaskSplit digits = *NextSplit(parent);
  // Digit 1 is open here, so part 3 reads FFFFFF38FFFFFFFF: the index is the digit itself.
  for (std::uint32_t i = 0; i < digits.count; ++i) {
    EXPECT_EQ(digits.Part(parent, i).Text(), "FFFFFF" + std::to_string(i) + "8FFFFFFFF");
  }
  const SecondaryMask shared = Mask("12345678C42EFFFF");
  const MaskSplit media = *NextSplit(shared);
  EXPECT_EQ(media.Part(shared, 0).Text(), "12345678C42EFF00");
  EXPECT_EQ(media.Part(shared, 254).Text(), "12345678C42EFFFE");
}

TEST(MaskSplit, ManufacturerBytesSplitOneAtATimeAndTogetherReachEveryCode) {
  // Every three-letter code is the part of a high-byte split and then of a
  // low-byte split: 2 x 255 masks instead of 17 576 codes.
  const SecondaryMask parent = Mask("12345678FFFF0104");
  const MaskSplit high = *NextSplit(parent);
  std::set<std::uint16_t> codes;
  for (std::uint32_t h = 0; h < high.count; ++h) {
    const SecondaryMask byHigh = high.Part(parent, h);
    EXPECT_EQ(byHigh.Text().substr(8, 2), "FF");
    const MaskSplit low = *NextSplit(byHigh);
    ASSERT_EQ(low.field, SplitField::kManufacturerLow);
    for (std::uint32_t l = 0; l < low.count; ++l) {
      const SecondaryMask exact = low.Part(byHigh, l);
      ASSERT_TRUE(exact.IsExact());
      // The loops visit 255 x 255 codes, most of them not three letters. Leaving out FF loses no
      // letter code: each letter is a 5-bit value of at most 26, so the low byte cannot end in
      // five set bits, and the top bit of the high byte is clear.
      if (ManufacturerLetters(exact.manufacturer())) codes.insert(exact.manufacturer());
    }
  }
  EXPECT_EQ(codes.size(), 26u * 26u * 26u);
  EXPECT_EQ(high.Part(parent, 0x2E).Text(), "12345678FF2E0104");
}

}  // namespace
}  // namespace kv::scan
