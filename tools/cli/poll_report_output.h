// What `kestrovalde read` prints for one poll of one meter: a table for
// people, or one JSON object for programs, each naming the meter.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cli/meter_poll.h"

namespace kv::cli {

// {"address": "12345678", "registers": [...], "dates": [...]}: each entry
// names its register and holds its value (a float with its own digits; the
// unit factor where the register has one, the unit wherever the table shows
// one) or the driver's error.
nlohmann::ordered_json PollReportJson(const std::string& address, const PollReport& report);

// A heading with the meter's address, then one line a register: name,
// meaning, value and unit, or the error.
void PrintPollTable(const std::string& address, const PollReport& report, std::ostream& out);

}  // namespace kv::cli
