// The options of `kestrovalde read`, grouped by what they set: the serial
// line (line_options.h), the meters, the polls.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/common/line_options.h"

namespace kv::cli {

// Enough for a year of polls a minute, or hourly ones for decades; the
// schedule (cycles times interval) stays far inside the steady clock's range.
inline constexpr int kMaxCycles = 1000000;
inline constexpr double kMaxIntervalSeconds = 3600;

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
  // Meters given by primary address (0 to 250): the tool asks each for its
  // identification number, and the driver reads it by that number.
  std::vector<int> primaries;
  PollSchedule schedule;
  bool json = false;
  bool trace = false;
  bool records = false;  // every data record of each reply below its table
  bool allTelegrams = false;  // with records: every telegram of a multi-telegram readout
  bool verbose = false;  // every register of a meter that could not be read
  bool allRegisters = false;  // ask the driver for every register, not only the reply's
  std::string library;
};

}  // namespace kv::cli
