// The options of `kestrovalde read`, grouped by what they set: the serial
// line, the meters, the polls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::cli {

// A reply time-out of more than a minute is a typing error: EN 13757-2 has a
// slave answer within 330 bit times and 50 ms, about 1.2 s at 300 baud.
inline constexpr std::int32_t kMaxReplyTimeoutMs = 60000;
// Enough for a year of polls a minute, or hourly ones for decades; the
// schedule (cycles times interval) stays far inside the steady clock's range.
inline constexpr int kMaxCycles = 1000000;
inline constexpr double kMaxIntervalSeconds = 3600;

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

// How often the meters are polled.
struct PollSchedule {
  int cycles = 1;
  double interval = 0;  // seconds from one poll's start to the next's
};

struct ReadOptions {
  LineOptions line;
  // The meters on the line, as given: each an address or a comma list of
  // them; none: 12345678.
  std::vector<std::string> addresses;
  PollSchedule schedule;
  bool json = false;
  bool trace = false;
  bool records = false;  // every data record of each reply below its table
  bool verbose = false;  // every register of a meter that could not be read
  bool allRegisters = false;  // ask the driver for every register, not only the reply's
  std::string library;
};

}  // namespace kv::cli
