/*
 * Narrows an ambiguous mask step by step. NextSplit picks the first field still holding a wildcard
 * and says how many parts it has; Part then builds each narrower mask from the same parent.
 * Feeding a part back into NextSplit moves on to the next open field until none is left.
 */
#include "tools/scan/mask_split.h"

namespace kv::scan {

namespace {

constexpr std::uint32_t kDecimalDigits = 10;
// Indexes run from 0 to 254, so Part never produces the wildcard FF again.
constexpr std::uint32_t kByteValues = 255;  // all but FF, the wildcard
constexpr std::uint32_t kLetters = 26;
constexpr std::uint32_t kManufacturers = kLetters * kLetters * kLetters;

// The index-th three-letter code, AAA first.
std::uint16_t ManufacturerAt(std::uint32_t index) {
  // The index is read as a three-digit base-26 number, each digit raised by 1 because A is coded
  // as 1. Index 27 gives 1, 2, 2, which is ABB.
  const std::uint32_t first = index / (kLetters * kLetters) + 1;
  const std::uint32_t second = index / kLetters % kLetters + 1;
  const std::uint32_t third = index % kLetters + 1;
  return static_cast<std::uint16_t>(first << 10 | second << 5 | third);
}

}  // namespace

SecondaryMask MaskSplit::Part(const SecondaryMask& parent, std::uint32_t index) const {
  switch (field) {
    case SplitField::kDigit:
      return parent.WithDigit(digit, index);
    case SplitField::kMedium:
      return parent.WithMedium(static_cast<std::uint8_t>(index));
    case SplitField::kVersion:
      return parent.WithVersion(static_cast<std::uint8_t>(index));
    case SplitField::kManufacturer:
      return parent.WithManufacturer(ManufacturerAt(index));
  }
  return parent;
}

std::optional<MaskSplit> NextSplit(const SecondaryMask& mask) {
  for (int digit = 0; digit < SecondaryMask::kDigits; ++digit) {
    if (mask.Digit(digit) == SecondaryMask::kAnyDigit) {
      return MaskSplit{SplitField::kDigit, digit, kDecimalDigits};
    }
  }
  if (mask.medium() == SecondaryMask::kAnyByte) {
    return MaskSplit{SplitField::kMedium, 0, kByteValues};
  }
  if (mask.version() == SecondaryMask::kAnyByte) {
    return MaskSplit{SplitField::kVersion, 0, kByteValues};
  }
  if (mask.manufacturer() == SecondaryMask::kAnyManufacturer) {
    return MaskSplit{SplitField::kManufacturer, 0, kManufacturers};
  }
  return std::nullopt;
}

}  // namespace kv::scan
