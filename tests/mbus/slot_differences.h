// Every slot in which two MeterSlots differ, by name and value, for test and
// fuzz failure messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "mbus/meter_slots.h"

namespace kv::test {

// Compares the stored bits, not the numeric value: a NaN matches an identical NaN, while 0.0f and
// -0.0f count as different.
inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Ends at the first NUL or, if there is none, at the end of the array, so an unterminated text is
// not read past its buffer.
inline std::string TextOf(const char (&text)[kDateTextSize]) {
  return {text, std::find(text, text + kDateTextSize, '\0')};
}

// Empty when the two are equal in every byte.
inline std::string SlotDifferences(const MeterSlots& actual, const MeterSlots& expected) {
  std::ostringstream out;
  // Nine significant digits tell any two finite floats apart; the default six would print
  // 123456792 as 1.23457e+08, the same as its neighbours.
  out << std::setprecision(9);
  for (std::size_t i = 0; i < kValueSlotCount; ++i) {
    // Float and integer are both compared for each index, whichever the register uses, so a value
    // stored in the wrong array shows up too.
    if (!SameBits(actual.floatValues[i], expected.floatValues[i])) {
      out << "floatValues[" << i << "] = " << actual.floatValues[i] << ", expected " << expected.floatValues[i]
          << "\n";
    }
    if (actual.intValues[i] != expected.intValues[i]) {
      out << "intValues[" << i << "] = " << actual.intValues[i] << ", expected " << expected.intValues[i] << "\n";
    }
    if (actual.unitFactors[i] != expected.unitFactors[i]) {
      out << "unitFactors[" << i << "] = " << actual.unitFactors[i] << ", expected " << expected.unitFactors[i]
          << "\n";
    }
    if (actual.freshFlags[i] != expected.freshFlags[i]) {
      out << "freshFlags[" << i << "] = " << actual.freshFlags[i] << ", expected " << expected.freshFlags[i] << "\n";
    }
  }
  // Date slots are numbered separately: dateTexts[0] and floatValues[0] belong to different
  // records.
  for (std::size_t i = 0; i < kDateSlotCount; ++i) {
    if (std::memcmp(actual.dateTexts[i], expected.dateTexts[i], kDateTextSize) != 0) {
      out << "dateTexts[" << i << "] = \"" << TextOf(actual.dateTexts[i]) << "\", expected \""
          << TextOf(expected.dateTexts[i]) << "\"";
      // Without this note the line would show two identical texts, since memcmp also covers what
      // follows the NUL.
      if (TextOf(actual.dateTexts[i]) == TextOf(expected.dateTexts[i])) out << " (bytes behind the terminator differ)";
      out << "\n";
    }
    if (actual.dateFreshFlags[i] != expected.dateFreshFlags[i]) {
      out << "dateFreshFlags[" << i << "] = " << actual.dateFreshFlags[i] << ", expected "
          << expected.dateFreshFlags[i] << "\n";
    }
  }
  if (actual.listPending != expected.listPending) out << "listPending = " << actual.listPending << "\n";
  return out.str();
}

}  // namespace kv::test
