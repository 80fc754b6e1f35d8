// Where UTF-8 text that is still being written can be cut: a character's
// bytes must reach a converter together.
#pragma once

#include <cstddef>

namespace kv::cli {

// The length of the part of text[0, length) that ends on a character
// boundary: all of it, unless it ends inside a multi-byte sequence whose
// last bytes are still to come. Bytes that start no valid sequence count as
// whole, so that they are passed on (and shown as U+FFFD) rather than held.
constexpr std::size_t WholeUtf8Length(const char* text, std::size_t length) {
  const std::size_t back = length < 3 ? length : 3;
  for (std::size_t i = 1; i <= back; ++i) {
    const auto byte = static_cast<unsigned char>(text[length - i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    std::size_t needed = 1;
    if (byte >= 0xC2 && byte <= 0xDF) needed = 2;
    if (byte >= 0xE0 && byte <= 0xEF) needed = 3;
    if (byte >= 0xF0 && byte <= 0xF4) needed = 4;
    return needed > i ? length - i : length;
  }
  return length;
}

}  // namespace kv::cli
