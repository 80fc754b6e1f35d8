/*
 * Turns a mask with open positions into a finite set of narrower masks. NextSplit looks for the
 * first open part in a fixed order and returns a plan holding the part and its number of values;
 * Part then builds the mask for one index of that plan. The plan doesn't hold the mask, so a
 * caller must pass Part the same mask it gave NextSplit. Each part has one position fewer open, so
 * repeated splitting ends after at most twelve levels: eight digits and four bytes.
 */
#include "tools/scan/mask_split.h"

namespace kv::scan {

namespace {

constexpr std::uint32_t kDecimalDigits = 10;
constexpr std::uint32_t kByteValues = 255;  // all but FF, the wildcard

using ManufacturerByte = SecondaryMask::ManufacturerByte;

}  // namespace

SecondaryMask MaskSplit::Part(const SecondaryMask& parent, std::uint32_t index) const {
  // The index is itself the value put in. For a byte it runs from 0 to 254, so it fits and never
  // becomes FF, which would leave the byte open.
  const auto value = static_cast<std::uint8_t>(index);
  switch (field) {
    case SplitField::kDigit:
      return parent.WithDigit(digit, index);
    case SplitField::kManufacturerHigh:
      return parent.WithManufacturerByte(ManufacturerByte::kHigh, value);
    case SplitField::kManufacturerLow:
      return parent.WithManufacturerByte(ManufacturerByte::kLow, value);
    case SplitField::kMedium:
      return parent.WithMedium(value);
    case SplitField::kVersion:
      return parent.WithVersion(value);
  }
  return parent;
}

std::optional<MaskSplit> NextSplit(const SecondaryMask& mask) {
  // Digit 0 is tried first: 12345FF7 splits at digit 1, into 12345F07 to 12345F97.
  for (int digit = 0; digit < SecondaryMask::kDigits; ++digit) {
    if (mask.Digit(digit) == SecondaryMask::kAnyDigit) {
      return MaskSplit{SplitField::kDigit, digit, kDecimalDigits};
    }
  }
  if (mask.ManufacturerByteOf(ManufacturerByte::kHigh) == SecondaryMask::kAnyByte) {
    return MaskSplit{SplitField::kManufacturerHigh, 0, kByteValues};
  }
  if (mask.ManufacturerByteOf(ManufacturerByte::kLow) == SecondaryMask::kAnyByte) {
    return MaskSplit{SplitField::kManufacturerLow, 0, kByteValues};
  }
  if (mask.medium() == SecondaryMask::kAnyByte) {
    return MaskSplit{SplitField::kMedium, 0, kByteValues};
  }
  if (mask.version() == SecondaryMask::kAnyByte) {
    return MaskSplit{SplitField::kVersion, 0, kByteValues};
  }
  return std::nullopt;
}

const char* SplitFieldName(SplitField field) {
  switch (field) {
    case SplitField::kDigit:
      return "digit";
    case SplitField::kManufacturerHigh:
    case SplitField::kManufacturerLow:
      return "manufacturer byte";
    case SplitField::kMedium:
      return "medium";
    case SplitField::kVersion:
      return "version";
  }
  return "";
}

}  // namespace kv::scan
