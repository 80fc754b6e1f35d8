/*
 * Sets the driver's reading of a reply against the walker's. Each pattern match is assigned to the
 * record whose bytes contain its position; the register's slot is looked up in the catalog, its
 * quantity becomes an expected measure and unit, and ProblemOf words the differences it finds. An
 * empty problem means that the checks found none. Positions in the matches and offsets in the
 * records must count from the same start of the same reply, since they are compared directly.
 */
#include "tools/records/record_registers.h"

#include <optional>
#include <string_view>

#include "tools/records/register_catalog.h"

namespace kv::records {

namespace {

// What a register stands for, in the walker's terms: the quantity and the
// unit whose powers of ten the driver's scaling rules assume.
struct Expectation {
  Measure measure;
  std::string_view unit;  // empty: any
  std::string_view name;
};

// Units are compared as text, so the strings here must equal those in the walker's value
// information exactly, superscript and degree sign included. An empty unit switches that
// comparison off, as for dates and flags.
Expectation ExpectationOf(Quantity quantity) {
  switch (quantity) {
    case Quantity::kIdentification: return {Measure::kEnhancedIdentification, {}, "enhanced identification"};
    case Quantity::kEnergy: return {Measure::kEnergy, "Wh", "energy"};
    case Quantity::kVolume: return {Measure::kVolume, "m\u00B3", "volume"};
    case Quantity::kFlowTemperature: return {Measure::kFlowTemperature, "\u00B0C", "flow temperature"};
    case Quantity::kReturnTemperature: return {Measure::kReturnTemperature, "\u00B0C", "return temperature"};
    case Quantity::kTemperatureDifference: return {Measure::kTemperatureDifference, "K", "temperature difference"};
    case Quantity::kVolumeFlow: return {Measure::kVolumeFlow, "m\u00B3/h", "volume flow"};
    case Quantity::kPower: return {Measure::kPower, "W", "power"};
    case Quantity::kOperatingTime: return {Measure::kOperatingTime, "h", "operating time"};
    case Quantity::kBusAddress: return {Measure::kBusAddress, {}, "bus address"};
    case Quantity::kErrorFlags: return {Measure::kErrorFlags, {}, "error flags"};
    case Quantity::kDigitalInput: return {Measure::kDigitalInput, {}, "digital input"};
    case Quantity::kDate: return {Measure::kDate, {}, "date"};
    case Quantity::kDateTime: return {Measure::kDateTime, {}, "date and time"};
  }
  return {Measure::kOther, {}, {}};
}

std::string_view KindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kData: return "a data record";
    case RecordKind::kManufacturerData: return "manufacturer specific data";
    case RecordKind::kIdleFiller: return "idle filler";
    case RecordKind::kGlobalReadout: return "a global readout request";
    case RecordKind::kBroken: return "a record that cannot be walked";
  }
  return {};
}

std::optional<std::size_t> RecordHolding(const std::vector<DataRecord>& records, std::size_t position) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The first test keeps the unsigned subtraction from wrapping. A record at offset 19 with 6
    // bytes holds positions 19 to 24; position 25 is already outside it.
    if (position >= records[i].offset && position - records[i].offset < records[i].bytes.size()) return i;
  }
  return std::nullopt;
}

std::string Bytes(std::size_t from, std::size_t size) {
  // The last byte is inclusive: from 21 with size 4 gives "bytes 21-24". Sizes 0 and 1 both name
  // the single position, which keeps from + size - 1 from falling below from.
  return size <= 1 ? "byte " + std::to_string(from)
                   : "bytes " + std::to_string(from) + "-" + std::to_string(from + size - 1);
}

// Everything that makes the record another than the register stands for.
std::string ProblemOf(const DataRecord& record, const PatternMatch& match, const Expectation& expected) {
  std::vector<std::string> problems;
  // The chain reports only the first mismatch. For a match that starts inside the record, kind and
  // quantity are not compared at all, and units are compared only once the measures agree.
  if (match.position != record.offset) {
    problems.push_back("matched at byte " + std::to_string(match.position - record.offset) +
                       " of this record, not at its DIF");
  } else if (record.kind != RecordKind::kData) {
    problems.push_back("taken from " + std::string(KindName(record.kind)));
  } else if (record.information.measure != expected.measure) {
    problems.push_back(record.information.quantity + " taken as " + std::string(expected.name));
  } else if (!expected.unit.empty() && record.information.unit != expected.unit) {
    problems.push_back(record.information.quantity + " in " + record.information.unit + " taken as " +
                       std::string(expected.name) + " in " + std::string(expected.unit));
  }
  // Stands apart from the chain so that a wrong quantity and wrong value bytes can both be
  // reported for one match. It applies only to a match on the DIF of a data record, where the two
  // value positions are comparable.
  if (match.position == record.offset && record.kind == RecordKind::kData &&
      (match.valueAt != record.valueOffset || match.valueSize != record.valueSize)) {
    problems.push_back("read " + Bytes(match.valueAt, match.valueSize) + " as the value, which is " +
                       (record.valueSize == 0 ? std::string("empty") : Bytes(record.valueOffset, record.valueSize)));
  }
  if (!match.stored) problems.push_back("no number in the value: the register kept its state");
  std::string text;
  for (const std::string& problem : problems) {
    if (!text.empty()) text += "; ";
    text += problem;
  }
  return text;
}

}  // namespace

std::vector<std::vector<RegisterSource>> PlaceRegisters(const std::vector<DataRecord>& records,
                                                        const PatternMatches& matches) {
  std::vector<std::vector<RegisterSource>> placed(records.size());
  for (std::size_t m = 0; m < matches.count; ++m) {
    const PatternMatch& match = matches.rows[m];
    const std::optional<std::size_t> holder = RecordHolding(records, match.position);
    // No record holds the position, for instance when the reply was not walked and the record list
    // is empty.
    if (!holder) continue;
    // The same slot number can mean a time register or a PARA register, so dateText has to choose
    // both the catalog lookup here and the name below: slot 3 is "Time3" or "PARA3".
    const RegisterInfo& info = match.dateText ? TimeRegister(match.slot) : ParaRegister(match.slot);
    RegisterSource source;
    source.name = (match.dateText ? "Time" : "PARA") + std::to_string(match.slot);
    source.problem = ProblemOf(records[*holder], match, ExpectationOf(info.quantity));
    // Appending in row order lists several registers of one record in the order the driver matched
    // them.
    placed[*holder].push_back(std::move(source));
  }
  return placed;
}

}  // namespace kv::records
