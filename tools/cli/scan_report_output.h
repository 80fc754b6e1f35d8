// What `kestrovalde scan` prints of the meters it found: a table for people,
// or a JSON array of one object a meter for programs.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/scan/scan_result.h"

namespace kv::cli {

// [{"identification": "12345678", "manufacturer": "KVD", "version": 1,
//   "medium": "heat (outlet)", "mediumCode": 4, "primary": 1,
//   "address": "123456782EC40104", "sharesIdentification": false}, ...]
// "primary" is null when the reply gave none; "sharesIdentification" tells
// that another meter found has the same identification number.
nlohmann::ordered_json ScanReportJson(const std::vector<scan::FoundMeter>& meters);

// One line a meter under a heading: identification number, manufacturer,
// version, medium, primary address and the 16-digit address.
void PrintScanTable(const std::vector<scan::FoundMeter>& meters, std::ostream& out);

// The identification numbers that more than one meter found has.
std::vector<std::uint32_t> SharedIdentifications(const std::vector<scan::FoundMeter>& meters);

}  // namespace kv::cli
