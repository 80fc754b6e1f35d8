// The exchange buffer carries a request in and its reply out. Replies may hold
// zero bytes, so the length that travels beside it, not a terminator, tells
// how many bytes are valid.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

using ExchangeBuffer = std::vector<std::uint8_t>;

}  // namespace kv
