// How long a scan waits for answers to each telegram: EN 13757-2 lets a meter
// answer up to 330 bit times + 50 ms after the request, and a small margin
// covers a tick counter that steps by 16 ms on Windows and a send that
// completes a little before its last stop bit has left.
#pragma once

#include <cstdint>

namespace kv::scan {

inline constexpr std::uint32_t kLongestResponseBits = 330;
inline constexpr std::uint32_t kLongestResponseExtraMs = 50;
inline constexpr std::uint32_t kResponseMarginMs = 25;

constexpr std::uint32_t StandardResponseWaitMs(std::uint32_t baud) {
  return (kLongestResponseBits * 1000 + baud - 1) / baud + kLongestResponseExtraMs +
         kResponseMarginMs;
}

static_assert(StandardResponseWaitMs(2400) == 138 + 50 + 25);
static_assert(StandardResponseWaitMs(300) == 1100 + 50 + 25);

}  // namespace kv::scan
