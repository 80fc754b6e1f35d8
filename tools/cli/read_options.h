// The options of `kestrovalde read`, grouped by what they set: the serial
// line, the meters, the polls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::cli {

// How the serial line is driven, whichever meters are on it.
struct LineOptions {
  std::string port;  // empty: the built-in simulated meter
  std::int32_t baud = 2400;
  std::string parity = "even";
  std::int32_t timeout = 1000;  // reply time-out, ms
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
  std::string library;
};

}  // namespace kv::cli
