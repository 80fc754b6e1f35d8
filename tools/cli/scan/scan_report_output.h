// What `kestrovalde scan` prints of the meters it found and of what it could
// not make out: a table for people, written a row at a time as the meters
// are found, or a JSON array of one object each for programs.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/scan/scan_result.h"

namespace kv::cli {

// [{"status": "found", "identification": "12345678", "manufacturer": "KVD",
//   "version": 1, "medium": "heat (outlet)", "mediumCode": 4, "primary": 1,
//   "address": "12345678C42E0104", "sharesIdentification": false}, ...,
//  {"status": "unresolved", "identification": "1234567F", "manufacturer": null,
//   ..., "address": "1234567FFFFFFFFF", "named": null, "cause": "..."}]
// The address is in wire order (secondary_address.h). "primary" is null when
// the reply gave none; "sharesIdentification" tells that another meter found
// has the same identification number. An unresolved entry has what its mask
// fixes (null for what it leaves open), the address a reply named when that
// is outside the mask, and why it was not made out.
nlohmann::ordered_json ScanReportJson(const scan::ScanResult& result);

// The table, one row a meter under a heading, columns of fixed width so
// that rows can follow one another as meters are found: identification
// number, manufacturer, version, medium, primary address, the 16-digit
// address.
void PrintScanTableHeading(std::ostream& out);
void PrintScanTableRow(const scan::FoundMeter& meter, std::ostream& out);
// The rows of what could not be made out, each with its cause below it.
void PrintUnresolvedRows(const std::vector<scan::Unresolved>& unresolved, std::ostream& out);

// The identification numbers that more than one meter found has.
std::vector<std::uint32_t> SharedIdentifications(const std::vector<scan::FoundMeter>& meters);

}  // namespace kv::cli
