// Where a mask that several meters answer is split, and into what.
#include "tools/scan/mask_split.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/scan/meter_description.h"

namespace kv::scan {
namespace {

// Checks which field of a mask is split next, how many parts that gives, and which mask each part
// is. Masks are written as text: eight digits of the number, then manufacturer, version and
// medium, with F for what is open. The text must be a valid mask, as the parse result is used
// without a check.
SecondaryMask Mask(const char* text) {
  std::string error;
  return *SecondaryMask::Parse(text, &error);
}

TEST(MaskSplit, TheLeastSignificantOpenDigitFirstThenMediumVersionManufacturer) {
  struct Case {
    const char* mask;
    SplitField field;
    int digit;
    std::uint32_t count;
  };
  // Digits count from the right, so FFF45678, with its last five fixed, is split at digit 5. A
  // byte has 256 values, and FF is the wildcard, which leaves 255. Manufacturers are three
  // letters: 26 * 26 * 26 = 17576.
  const Case cases[] = {
      {"FFFFFFFFFFFFFFFF", SplitField::kDigit, 0, 10},
      {"FFFFFFF8FFFFFFFF", SplitField::kDigit, 1, 10},
      {"1234FFFFFFFFFFFF", SplitField::kDigit, 0, 10},
      {"FFF45678FFFFFFFF", SplitField::kDigit, 5, 10},
      {"12345678FFFFFFFF", SplitField::kMedium, 0, 255},
      {"12345678FFFFFF04", SplitField::kVersion, 0, 255},
      {"12345678FFFF0104", SplitField::kManufacturer, 0, 17576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const auto split = NextSplit(Mask(c.mask));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->field, c.field);
    EXPECT_EQ(split->digit, c.digit);
    EXPECT_EQ(split->count, c.count);
  }
  // With every field fixed there is nothing left to split.
  EXPECT_FALSE(NextSplit(Mask("123456782EC40104")));
}

TEST(MaskSplit, PartsFixTheFieldToEveryValueButTheWildcard) {
  const SecondaryMask parent = Mask("FFFFFFF8FFFFFFFF");
  const MaskSplit digits = *NextSplit(parent);
  for (std::uint32_t i = 0; i < digits.count; ++i) {
    EXPECT_EQ(digits.Part(parent, i).Text(), "FFFFFF" + std::to_string(i) + "8FFFFFFFF");
  }
  const SecondaryMask shared = Mask("12345678FFFFFFFF");
  const MaskSplit media = *NextSplit(shared);
  EXPECT_EQ(media.Part(shared, 0).Text(), "12345678FFFFFF00");
  // The last part is FE, as index 255 would be the wildcard again.
  EXPECT_EQ(media.Part(shared, 254).Text(), "12345678FFFFFFFE");
}

TEST(MaskSplit, ManufacturerPartsAreEveryThreeLetterCodeOnce) {
  const SecondaryMask parent = Mask("12345678FFFF0104");
  const MaskSplit split = *NextSplit(parent);
  std::set<std::uint16_t> codes;
  for (std::uint32_t i = 0; i < split.count; ++i) {
    const std::uint16_t code = split.Part(parent, i).manufacturer();
    ASSERT_TRUE(ManufacturerLetters(code)) << code;
    codes.insert(code);
  }
  // A set drops duplicates, so the full size proves that no code came twice.
  EXPECT_EQ(codes.size(), 26u * 26u * 26u);
  EXPECT_EQ(*ManufacturerLetters(split.Part(parent, 0).manufacturer()), "AAA");
  EXPECT_EQ(*ManufacturerLetters(split.Part(parent, split.count - 1).manufacturer()), "ZZZ");
}

}  // namespace
}  // namespace kv::scan
