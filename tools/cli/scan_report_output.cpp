/*
 * Turns the list of found meters into a JSON array or an aligned text table, and picks out
 * identification numbers that occur more than once. Both outputs keep the order of the list they
 * are given, so the caller sorts first. They take their wording from the same text helpers, so a
 * meter reads the same in either. The JSON and the list of duplicates rest on one count over all
 * meters.
 */
#include "tools/cli/scan_report_output.h"

#include <algorithm>
#include <array>
#include <string>

#include "tools/scan/meter_description.h"

namespace kv::cli {

namespace {

// The meter being asked about is in the list itself and counts once, hence more than one rather
// than at least one.
bool Shared(const std::vector<scan::FoundMeter>& meters, std::uint32_t identification) {
  return std::count_if(meters.begin(), meters.end(), [&](const scan::FoundMeter& m) {
           return m.address.identification == identification;
         }) > 1;
}

}  // namespace

// Each number appears once, in the order of its first meter: identifications 5, 7, 5, 7, 9 give 5,
// 7. The search in the result is what prevents repeats.
std::vector<std::uint32_t> SharedIdentifications(const std::vector<scan::FoundMeter>& meters) {
  std::vector<std::uint32_t> shared;
  for (const scan::FoundMeter& meter : meters) {
    const std::uint32_t id = meter.address.identification;
    if (Shared(meters, id) && std::find(shared.begin(), shared.end(), id) == shared.end()) {
      shared.push_back(id);
    }
  }
  return shared;
}

nlohmann::ordered_json ScanReportJson(const std::vector<scan::FoundMeter>& meters) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const scan::FoundMeter& meter : meters) {
    const scan::SecondaryAddress& a = meter.address;
    nlohmann::ordered_json entry;
    entry["identification"] = scan::IdentificationText(a.identification);
    entry["manufacturer"] = scan::ManufacturerText(a.manufacturer);
    entry["version"] = a.version;
    entry["medium"] = scan::MediumText(a.medium);
    entry["mediumCode"] = a.medium;
    // The explicit JSON value gives both branches a common type, so a missing address becomes a
    // JSON null and the key is present in every entry.
    entry["primary"] = meter.primary ? nlohmann::ordered_json(*meter.primary) : nullptr;
    entry["address"] = scan::AddressText(a);
    entry["sharesIdentification"] = Shared(meters, a.identification);
    list.push_back(std::move(entry));
  }
  return list;
}

void PrintScanTable(const std::vector<scan::FoundMeter>& meters, std::ostream& out) {
  if (meters.empty()) {
    out << "No meter found.\n";
    return;
  }
  using Row = std::array<std::string, 6>;
  // The heading is an ordinary first row, so it takes part in the width calculation and no column
  // gets narrower than its title.
  std::vector<Row> rows = {
      {"Identification", "Manufacturer", "Version", "Medium", "Primary", "Address"}};
  for (const scan::FoundMeter& meter : meters) {
    const scan::SecondaryAddress& a = meter.address;
    rows.push_back({scan::IdentificationText(a.identification),
                    scan::ManufacturerText(a.manufacturer), std::to_string(a.version),
                    scan::MediumText(a.medium),
                    meter.primary ? std::to_string(*meter.primary) : "-", scan::AddressText(a)});
  }
  // Widths in characters: the medium names hold a multi-byte "°".
  auto width = [](const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "°" is the two bytes C2 B0
    // and counts as one; counting bytes would shift the columns after it.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  Row::size_type columns = rows.front().size();
  std::array<std::size_t, 6> widths{};
  for (const Row& row : rows) {
    for (Row::size_type c = 0; c < columns; ++c) widths[c] = std::max(widths[c], width(row[c]));
  }
  for (const Row& row : rows) {
    std::string line;
    for (Row::size_type c = 0; c < columns; ++c) {
      line += row[c];
      // Pads to the column's width plus a gap of two: "1" under "Version" gets 7 - 1 + 2 = 8
      // spaces. The last column is left unpadded, so lines have no trailing blanks.
      if (c + 1 < columns) line += std::string(widths[c] - width(row[c]) + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace kv::cli
