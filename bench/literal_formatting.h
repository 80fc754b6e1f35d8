// The straightforward way of reading BCD and writing date texts, through the
// C library's formatted printing and scanning, as baselines that the
// decoder's arithmetic is timed against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mbus/meter_slots.h"

namespace kv::bench {

// Prints the value with "%x" and scans the text back with "%d": valid BCD
// reads as the number its digits spell; a digit above 9 ends the number;
// a leading one gives no number and leaves `result` alone.
inline bool BcdToBinaryByFormatting(std::uint32_t value, std::int32_t& result) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return std::sscanf(text, "%d", &result) == 1;
}

// The date text of an EN 13757-3 type G (2 bytes) or type F (4 bytes) value,
// each field printed with "%02d" at its fixed position and its separator
// appended behind it.
inline void FormatDateByFormatting(const std::uint8_t* value, bool withTime,
                                   char (&text)[kDateTextSize]) {
  const unsigned d0 = value[withTime ? 2 : 0];
  const unsigned d1 = value[withTime ? 3 : 1];
  const unsigned year = ((d0 & 0xE0) >> 5) | ((d1 & 0xF0) >> 1);
  std::snprintf(text, kDateTextSize, "%02d", static_cast<int>(year));
  std::strcat(text, "-");
  std::snprintf(text + 3, kDateTextSize - 3, "%02d", static_cast<int>(d1 & 0x0F));
  std::strcat(text, "-");
  std::snprintf(text + 6, kDateTextSize - 6, "%02d", static_cast<int>(d0 & 0x1F));
  if (withTime) {
    std::strcat(text, " ");
    std::snprintf(text + 9, kDateTextSize - 9, "%02d", static_cast<int>(value[1] & 0x1F));
    std::strcat(text, ":");
    std::snprintf(text + 12, kDateTextSize - 12, "%02d", static_cast<int>(value[0] & 0x3F));
  }
}

}  // namespace kv::bench
