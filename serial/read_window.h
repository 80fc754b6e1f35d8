// The read window of the port's read policy 2: a read returns when its bytes
// have arrived, or this long after it began with what has arrived by then.
// Standard library only, so that the exchanges' timing can be worked out
// without the port (the tool's waiting notice does).
#pragma once

#include <cstdint>

namespace kv {

inline constexpr std::uint32_t kReadWindowMs = 30;

}  // namespace kv
