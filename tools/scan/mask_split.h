// How a mask that several meters answer is split into masks that each fix one
// more part of the address. The identification number goes first, its least
// significant open digit each time: meters of one delivery are numbered in a
// row, so their last digits tell them apart soonest. Meters that share all
// eight digits differ in medium, version or manufacturer, and those fields
// are tried in that order, the cheapest first: 255 media, 255 versions, and
// 17 576 manufacturers (three letters). FF and FFFF are the wildcards
// themselves, so a meter that has them there cannot be selected apart.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/scan/secondary_address.h"

namespace kv::scan {

enum class SplitField { kDigit, kMedium, kVersion, kManufacturer };

struct MaskSplit {
  SplitField field = SplitField::kDigit;
  int digit = 0;            // kDigit: which digit (0 the least significant)
  std::uint32_t count = 0;  // how many masks it splits into

  // The `index`-th of them (0 to count - 1).
  SecondaryMask Part(const SecondaryMask& parent, std::uint32_t index) const;
};

// The next split of `mask`; none when it names one address.
std::optional<MaskSplit> NextSplit(const SecondaryMask& mask);

}  // namespace kv::scan
