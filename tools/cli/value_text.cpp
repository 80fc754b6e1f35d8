/*
 * Writes zero and magnitudes from 1e-4 up to, but not including, 1e15 in fixed notation, and other
 * values, infinities and NaN among them, in general notation.
 */
#include "tools/cli/value_text.h"

#include <charconv>
#include <cmath>

namespace kv::cli {

std::string FloatText(float value) {
  const float magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-4f && magnitude < 1e15f);
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value,
                                    plain ? std::chars_format::fixed : std::chars_format::general);
  return std::string(text, result.ptr);
}

}  // namespace kv::cli
