// Constants of the write-then-read exchanges on the serial line. Standard
// library only: the tool works out from them how long an exchange can take.
#pragma once

#include <cstdint>

#include "serial/read_window.h"

namespace kv {

inline constexpr std::uint32_t kRtsHoldMs = 5;          // busy-wait before RTS drops
inline constexpr std::uint32_t kFixedSendTimeoutMs = 2000;
inline constexpr std::uint32_t kPauseMs = 10;           // before every poll and read
inline constexpr std::uint32_t kChunkBytes = 10;        // largest read per cycle
inline constexpr std::uint32_t kReadForever = 0xFFFFFFFFu;

// A host time-out of 2^31 ms or more (negative in its record) would keep the
// poll going for weeks; such a value stands for the longest wait a host can
// sensibly mean.
inline constexpr std::uint32_t kLongestReplyTimeoutMs = 60000;

// The polls of the input queue that wait for a reply's first byte, one a
// pause, for a reply time-out of `timeoutMs`.
constexpr std::uint32_t PollCycles(std::uint32_t timeoutMs) { return timeoutMs / kPauseMs + 1; }

// Reads of ExchangeBounded, and the reply length at which it stops.
inline constexpr int kBoundedReadCycles = 51;
inline constexpr std::int32_t kBoundedReplyLimit = 170;
// How long ExchangeBounded's reads take on a silent line: each a pause and a
// read window. A long frame may take its line time beyond this.
inline constexpr std::uint32_t kBoundedReadLimitMs =
    kBoundedReadCycles * (kPauseMs + kReadWindowMs);
// The line time of a long frame is worked out at this rate when the port
// cannot tell its own: the slowest the host can choose.
inline constexpr std::uint32_t kSlowestBaud = 110;

}  // namespace kv
