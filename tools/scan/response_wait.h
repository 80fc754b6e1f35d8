// How long a scan waits for answers to each telegram: the longest response
// time EN 13757-2 allows (mbus/link_layer.h), and a small margin that covers
// a tick counter that steps by 16 ms on Windows and a send that completes a
// little before its last stop bit has left.
#pragma once

#include <cstdint>

#include "mbus/link_layer.h"

namespace kv::scan {

inline constexpr std::uint32_t kResponseMarginMs = 25;

constexpr std::uint32_t StandardResponseWaitMs(std::uint32_t baud) {
  return LongestResponseMs(baud) + kResponseMarginMs;
}

// The wait a user gave (--timeout), or the standard's when none (0).
constexpr std::uint32_t ResponseWaitMs(std::uint32_t givenMs, std::uint32_t baud) {
  return givenMs != 0 ? givenMs : StandardResponseWaitMs(baud);
}

static_assert(StandardResponseWaitMs(2400) == 138 + 50 + 25);
static_assert(StandardResponseWaitMs(300) == 1100 + 50 + 25);

}  // namespace kv::scan
