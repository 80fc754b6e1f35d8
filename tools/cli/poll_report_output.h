// What `kestrovalde read` prints for one poll: a table for people, or one
// JSON object for programs.
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "tools/cli/meter_poll.h"

namespace kv::cli {

// {"registers": [...], "dates": [...]}: each entry names its register and
// holds its value (a float with its own digits; the unit factor where the
// register has one, the unit wherever the table shows one) or the driver's
// error.
nlohmann::ordered_json PollReportJson(const PollReport& report);

// One line a register: name, meaning, value and unit, or the error.
void PrintPollTable(const PollReport& report, std::ostream& out);

}  // namespace kv::cli
