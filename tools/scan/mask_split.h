// How a mask that several meters answer is split into masks that each fix one
// more part of the address. The identification number goes first, its least
// significant open digit each time: meters of one delivery are numbered in a
// row, so their last digits tell them apart soonest. Meters that share all
// eight digits differ in manufacturer, medium or version, and those bytes are
// fixed one at a time, 255 values each (FF is the wildcard itself, so a
// meter that has it there cannot be selected apart): the manufacturer's high
// byte, then its low byte, since two makes that happen to share a number
// are what sites have most; then the medium, then the version.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/scan/secondary_address.h"

namespace kv::scan {

enum class SplitField { kDigit, kManufacturerHigh, kManufacturerLow, kMedium, kVersion };

struct MaskSplit {
  SplitField field = SplitField::kDigit;
  int digit = 0;            // kDigit: which digit (0 the least significant)
  std::uint32_t count = 0;  // how many masks it splits into

  // The `index`-th of them (0 to count - 1).
  SecondaryMask Part(const SecondaryMask& parent, std::uint32_t index) const;
};

// The next split of `mask`; none when it names one address.
std::optional<MaskSplit> NextSplit(const SecondaryMask& mask);

// "digit", "manufacturer byte", "medium", "version".
const char* SplitFieldName(SplitField field);

}  // namespace kv::scan
