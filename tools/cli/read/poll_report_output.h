// What `kestrovalde read` prints for one poll of one meter: a table for
// people, or one JSON object for programs, each naming the meter, and the
// one line of standard error for a meter that missed registers.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cli/read/further_telegrams.h"
#include "tools/cli/read/meter_poll.h"

namespace kv::cli {

struct PollOutput {
  bool records = false;  // every data record of the poll's reply
  bool verbose = false;  // every register of a meter that delivered none
  // With records: the readout's telegrams after the driver's reply, read by
  // the tool over the line access (read --all-telegrams).
  const FurtherTelegrams* further = nullptr;
};

// {"address": "12345678", "poll": 1, "time": "2024-05-01T10:00:00.123Z",
// "header": {...} or null, "status": "read", "registers": [...], "dates":
// [...]} and with records a "records" array: each register entry names its
// register and holds its value (a float with its own digits; the unit factor
// where the register has one, the unit wherever the table shows one) or
// the driver's error (where it was asked) and the cause. The status is
// "read" (every register), "partial" or "not read"; a meter not read has
// its "error" and "cause" once, beside the status, and no register entries.
nlohmann::ordered_json PollReportJson(const std::string& address, const PollReport& report,
                                      const PollOutput& output = {});

// A heading with the meter's address and the reply's header, then one line a
// register: name, meaning, value and unit. A meter that delivered nothing
// gets one line with the driver's message and its cause instead, unless
// verbose asks for every register with its error.
void PrintPollTable(const std::string& address, const PollReport& report, std::ostream& out,
                    const PollOutput& output = {});

// "meter 12345678: not read: <driver's message> — <cause>", or which
// registers were missed; empty when every register arrived.
std::string PollFailureLine(const std::string& address, const PollReport& report);

// ISO 8601 in UTC with milliseconds: "2024-05-01T10:00:00.123Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);

}  // namespace kv::cli
