/*
 * Renders one poll report either as a JSON object or as a fixed-width table. Both forms walk the
 * report's two vectors and use the position in the vector, not the register's name, to look up its
 * meaning and unit in the register catalog. The vectors must therefore be filled from register 0
 * upward without gaps.
 */
#include "tools/cli/poll_report_output.h"

#include <iomanip>
#include <string>

#include "tools/cli/register_catalog.h"
#include "tools/cli/value_text.h"

namespace kv::cli {

namespace {

// A factor that was not read counts as 0, as does that of a register without one, so the catalog's
// unit text is always asked for with a defined number.
std::string UnitOf(std::size_t n, const RegisterReadout& r) {
  const RegisterInfo& info = ParaRegister(n);
  return std::string(UnitText(info.quantity, info.hasUnitFactor ? r.unitFactor.value_or(0) : 0));
}

}  // namespace

nlohmann::ordered_json PollReportJson(const std::string& address, const PollReport& report) {
  nlohmann::ordered_json registers = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < report.registers.size(); ++n) {
    const RegisterReadout& r = report.registers[n];
    nlohmann::ordered_json entry;
    entry["register"] = r.name;
    // An entry holds either "error" or "value", never both, so a program can tell the outcome by
    // the key.
    if (!r.delivered) {
      entry["error"] = r.error;
    } else {
      if (r.integer) {
        entry["value"] = r.intValue;
      } else {
        entry["value"] = JsonFloat(r.floatValue);
      }
      const std::string unit = UnitOf(n, r);
      // The factor is written only when it was actually read; otherwise the unit alone appears,
      // and only if its text is not empty.
      if (ParaRegister(n).hasUnitFactor && r.unitFactor) {
        entry["unitFactor"] = *r.unitFactor;
        entry["unit"] = unit;
      } else if (!unit.empty()) {
        entry["unit"] = unit;  // as the table shows it: operating time in h
      }
    }
    registers.push_back(std::move(entry));
  }
  nlohmann::ordered_json dates = nlohmann::ordered_json::array();
  for (const RegisterReadout& r : report.dates) {
    if (r.delivered) {
      dates.push_back({{"register", r.name}, {"text", r.text}});
    } else {
      dates.push_back({{"register", r.name}, {"error", r.error}});
    }
  }
  nlohmann::ordered_json out;
  out["address"] = address;
  out["registers"] = std::move(registers);
  out["dates"] = std::move(dates);
  return out;
}

void PrintPollTable(const std::string& address, const PollReport& report, std::ostream& out) {
  out << "Meter " << address << "\n";
  // std::left stays set on the stream for the rows below, while setw holds for one item only and
  // is repeated for each column.
  out << std::left << std::setw(9) << "Register" << std::setw(43) << "Meaning" << std::setw(16)
      << "Value" << "Unit\n";
  for (std::size_t n = 0; n < report.registers.size(); ++n) {
    const RegisterReadout& r = report.registers[n];
    out << std::setw(9) << r.name << std::setw(43) << std::string(ParaRegister(n).meaning);
    if (r.delivered) {
      out << std::setw(16) << (r.integer ? std::to_string(r.intValue) : FloatText(r.floatValue))
          << UnitOf(n, r) << "\n";
    } else {
      out << "error: " << r.error << "\n";
    }
  }
  for (std::size_t n = 0; n < report.dates.size(); ++n) {
    const RegisterReadout& r = report.dates[n];
    out << std::setw(9) << r.name << std::setw(43) << std::string(TimeRegister(n).meaning)
        << (r.delivered ? r.text : "error: " + r.error) << "\n";
  }
}

}  // namespace kv::cli
