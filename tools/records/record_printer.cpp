/*
 * Renders walked records in two ways from the same data: as rows of a text table for reading, and
 * as an ordered JSON array that keeps the bytes in full. Both loops go through the records by
 * index, because the registers of a record are found at the same index of the second vector. Where
 * a field has no meaning for a record's kind, the table leaves the cell blank and the JSON leaves
 * out the key. Both rely on the offsets and bytes the walker set and change nothing in them.
 */
#include "tools/records/record_printer.h"

#include <cstdio>
#include <span>
#include <string>

#include "tools/records/text_table.h"

namespace kv::records {

namespace {

// Long runs of manufacturer data and broken records are cut in the table.
constexpr std::size_t kShownBytes = 8;

std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

std::string HexList(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex(byte);
  }
  return text;
}

// The first bytes, and how many there are when not all are shown.
std::string ShortHex(std::span<const std::uint8_t> bytes) {
  // Eight bytes are still shown whole; nine give the first eight, an ellipsis and "(9 bytes)".
  if (bytes.size() <= kShownBytes) return HexList(bytes);
  return HexList(bytes.first(kShownBytes)) + " \u2026 (" + std::to_string(bytes.size()) + " bytes)";
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    // The separator depends on the text collected so far, not on the index, so empty parts at the
    // front leave no stray separator.
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string WithNotes(const std::string& text, const std::vector<std::string>& notes) {
  if (notes.empty()) return text;
  // An empty text gets no space before the bracket, so a value that consists of notes alone prints
  // as "(no data)".
  return text + (text.empty() ? "(" : " (") + Joined(notes, ", ") + ")";
}

// The bytes in front of the value: DIF, DIFEs, VIF, VIFEs, plain-text unit, LVAR.
std::string HeadText(const DataRecord& record) {
  const std::span<const std::uint8_t> bytes(record.bytes);
  switch (record.kind) {
    // Both offsets count from the start of the walked buffer, while record.bytes starts at the
    // DIF, so their difference is the length of the head. With offset 19 and valueOffset 21, the
    // first two bytes, DIF and VIF, are the head.
    case RecordKind::kData: return HexList(bytes.first(record.valueOffset - record.offset));
    case RecordKind::kIdleFiller:
      return bytes.size() == 1 ? "2F" : "2F \u00D7" + std::to_string(bytes.size());
    case RecordKind::kBroken: return ShortHex(bytes);
    case RecordKind::kManufacturerData:
    // The DIF is the whole head here; what follows it in manufacturer data is shown as the value.
    case RecordKind::kGlobalReadout: return Hex(record.dif);
  }
  return {};
}

std::string ValueText(const DataRecord& record) {
  if (record.kind == RecordKind::kManufacturerData) {
    // Drops the DIF, which HeadText already shows. This needs at least one byte, which the walker
    // provides because the slice of such a record starts at its DIF.
    return WithNotes(ShortHex(std::span<const std::uint8_t>(record.bytes).subspan(1)), record.value.notes);
  }
  return WithNotes(record.value.quoted ? "\"" + record.value.text + "\"" : record.value.text, record.value.notes);
}

// The power of ten the value was multiplied by, for numbers.
std::string ScaleText(const DataRecord& record) {
  // ReadBcd leaves numbers of another form unscaled, so a power of ten beside them would mislead.
  if (!record.value.number || record.information.form != ValueForm::kNumber) return {};
  return "10^" + std::to_string(record.information.scale);
}

std::string RegistersText(const std::vector<RegisterSource>& sources) {
  std::vector<std::string> parts;
  for (const RegisterSource& source : sources) {
    parts.push_back(source.problem.empty() ? source.name : source.name + " (" + source.problem + ")");
  }
  return Joined(parts, ", ");
}

const char* KindCode(RecordKind kind) {
  switch (kind) {
    case RecordKind::kData: return "data";
    case RecordKind::kManufacturerData: return "manufacturer-specific";
    case RecordKind::kIdleFiller: return "idle-filler";
    case RecordKind::kGlobalReadout: return "global-readout";
    case RecordKind::kBroken: return "broken";
  }
  return "";
}

const std::vector<RegisterSource>& SourcesOf(const std::vector<std::vector<RegisterSource>>& registers,
                                             std::size_t i) {
  // The function returns a reference, so a missing list needs an object that outlives the call.
  // The static empty vector serves every index past the end, which covers callers that pass no
  // register lists.
  static const std::vector<RegisterSource> kNone;
  return i < registers.size() ? registers[i] : kNone;
}

}  // namespace

void PrintRecordTable(const std::vector<DataRecord>& records,
                      const std::vector<std::vector<RegisterSource>>& registers, std::ostream& out) {
  TextTable table;
  table.AddRow({"At", "Head", "Data", "Function", "Storage", "Tariff", "Subunit", "Quantity", "Scale", "Value",
                "Unit", "Register"});
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DataRecord& record = records[i];
    // Function, storage, tariff and subunit are decoded from a data record's header; blank cells
    // keep the values other kinds carry in these fields from reading as decoded ones.
    const bool data = record.kind == RecordKind::kData;
    std::string quantity = WithNotes(record.information.quantity, record.information.notes);
    if (record.kind == RecordKind::kBroken) {
      // A record that broke after its value information was described may already have a quantity,
      // which stays in front of the reason; otherwise the reason stands alone.
      quantity = (quantity.empty() ? "" : quantity + "; ") + "not walkable: " + record.problem;
    }
    table.AddRow({std::to_string(record.offset), HeadText(record), data ? DataFieldName(record.field) : "",
                  data ? FunctionName(record.function) : "", data ? std::to_string(record.storage) : "",
                  data ? std::to_string(record.tariff) : "", data ? std::to_string(record.subunit) : "", quantity,
                  ScaleText(record), ValueText(record), record.information.unit,
                  RegistersText(SourcesOf(registers, i))});
  }
  table.Print(out);
}

nlohmann::ordered_json RecordsJson(const std::vector<DataRecord>& records,
                                   const std::vector<std::vector<RegisterSource>>& registers) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DataRecord& record = records[i];
    nlohmann::ordered_json entry;
    entry["offset"] = record.offset;
    entry["length"] = record.bytes.size();
    entry["kind"] = KindCode(record.kind);
    entry["bytes"] = HexList(record.bytes);
    if (record.kind == RecordKind::kBroken) entry["problem"] = record.problem;
    // A broken record shows these fields as far as the walk got. When it was cut inside its DIFEs,
    // storage, tariff and subunit had not been worked out yet and hold their initial values.
    if (record.kind == RecordKind::kData || record.kind == RecordKind::kBroken) {
      entry["dif"] = Hex(record.dif);
      nlohmann::ordered_json difes = nlohmann::ordered_json::array();
      for (std::uint8_t dife : record.difes) difes.push_back(Hex(dife));
      entry["dife"] = std::move(difes);
      // Unset when the walk stopped before the VIF; there are no VIFEs then either, so both keys
      // stay out.
      if (record.vif) {
        entry["vif"] = Hex(*record.vif);
        nlohmann::ordered_json vifes = nlohmann::ordered_json::array();
        for (std::uint8_t vife : record.vifes) vifes.push_back(Hex(vife));
        entry["vife"] = std::move(vifes);
      }
      entry["dataField"] = DataFieldName(record.field);
      entry["function"] = FunctionName(record.function);
      entry["storage"] = record.storage;
      entry["tariff"] = record.tariff;
      entry["subunit"] = record.subunit;
    }
    entry["quantity"] = record.information.quantity;
    if (!record.information.unit.empty()) entry["unit"] = record.information.unit;
    if (record.kind == RecordKind::kData) entry["scale"] = record.information.scale;
    if (record.value.number) entry["value"] = DecimalValue(*record.value.number);
    if (record.kind == RecordKind::kManufacturerData) {
      // Unlike the table cell, this is not shortened: each byte behind the DIF is written.
      entry["text"] = HexList(std::span<const std::uint8_t>(record.bytes).subspan(1));
    } else if (!record.value.text.empty() || record.value.quoted) {
      // An empty quoted text is a real value, a string whose LVAR is 0, and must appear as ""
      // instead of being dropped.
      entry["text"] = record.value.text;
    }
    std::vector<std::string> notes = record.information.notes;
    // Notes on the value information come first, then those on the value. The table keeps the two
    // apart, in its Quantity and Value columns.
    notes.insert(notes.end(), record.value.notes.begin(), record.value.notes.end());
    if (!notes.empty()) entry["notes"] = notes;
    const auto& sources = SourcesOf(registers, i);
    if (!sources.empty()) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const RegisterSource& source : sources) {
        nlohmann::ordered_json item;
        item["register"] = source.name;
        if (!source.problem.empty()) item["problem"] = source.problem;
        list.push_back(std::move(item));
      }
      entry["registers"] = std::move(list);
    }
    array.push_back(std::move(entry));
  }
  return array;
}

}  // namespace kv::records
