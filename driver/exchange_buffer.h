// The exchange buffer carries a request in and its reply out. Replies may hold
// zero bytes, so the length that travels beside it, not a terminator, tells
// how many bytes are valid.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

using ExchangeBuffer = std::vector<std::uint8_t>;

// The buffer's size as the exchanges' length.
inline std::int32_t LengthOf(const ExchangeBuffer& buffer) { return static_cast<std::int32_t>(buffer.size()); }

}  // namespace kv
