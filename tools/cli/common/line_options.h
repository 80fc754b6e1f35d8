// The options that set how a command drives the serial line: `read`,
// `scan` and `soak` take them alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kv::cli {

// A reply time-out of more than a minute is a typing error: EN 13757-2 has a
// slave answer within 330 bit times and 50 ms, about 1.2 s at 300 baud.
inline constexpr std::int32_t kMaxReplyTimeoutMs = 60000;

// How the serial line is driven, whichever meters are on it.
struct LineOptions {
  std::string port;  // empty: the built-in simulated meters
  std::int32_t baud = 2400;
  std::string parity = "even";
  // The reply time-out, ms; none: EN 13757-2's longest response time at the
  // baud rate (StandardReplyTimeoutMs).
  std::optional<std::int32_t> timeout;
  bool rts = false;             // raise RTS while sending
};

}  // namespace kv::cli
