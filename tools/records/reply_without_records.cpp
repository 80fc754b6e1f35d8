#include "tools/records/reply_without_records.h"

#include <cstdio>

#include "mbus/link_layer.h"
#include "mbus/reply_frame.h"
#include "tools/records/frame_field_text.h"
#include "tools/records/reply_fault_text.h"
#include "tools/records/reply_header.h"

namespace kv::records {

namespace {

constexpr std::size_t kFixedStructureBytes = 16;
constexpr std::uint8_t kCounterBinary = 0x80;
constexpr std::uint8_t kCounterHistoric = 0x40;
constexpr std::uint8_t kUnitBits = 0x3F;

std::uint32_t Le32(std::span<const std::uint8_t> b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// The data behind the CI field of a frame that passes the checks up to its
// CI field, when that field is `ci`.
std::optional<std::span<const std::uint8_t>> DataBehind(std::span<const std::uint8_t> reply, std::uint8_t ci) {
  const ReplyFrame frame = CheckReplyFrame(reply);
  if (frame.fault != ReplyFault::kNoVariableData || reply[frame.start + kCiOffset] != ci) {
    return std::nullopt;
  }
  const std::size_t begin = frame.start + kHeaderOffset;
  return reply.subspan(begin, frame.dataEnd - begin);
}

// The status of the fixed structure: its two counter bits, then the flags
// the variable data header has too.
std::string FixedStatusText(std::uint8_t status) {
  std::string text = (status & kCounterBinary) != 0 ? "counters binary" : "counters BCD";
  text += (status & kCounterHistoric) != 0 ? ", historic values" : ", actual values";
  return text + ", " + StatusText(status & 0x3F);
}

std::string Hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

nlohmann::ordered_json FixedJson(const FixedStructure& fixed) {
  const bool binary = (fixed.status & kCounterBinary) != 0;
  nlohmann::ordered_json json;
  json["ci"] = "73";
  json["kind"] = "fixed-structure";
  json["identification"] = IdentificationDigits(fixed.identification);
  json["accessNumber"] = fixed.accessNumber;
  json["status"] = fixed.status;
  json["statusText"] = FixedStatusText(fixed.status);
  json["medium"] = FixedMediumText(fixed.medium);
  json["mediumCode"] = fixed.medium;
  nlohmann::ordered_json counters = nlohmann::ordered_json::array();
  for (int i = 0; i < 2; ++i) {
    const FixedCounter& counter = fixed.counters[i];
    nlohmann::ordered_json entry;
    entry["counter"] = i + 1;
    entry["value"] = FixedCounterText(counter, binary);
    entry["unit"] = FixedUnitText(counter.unit);
    entry["unitCode"] = Hex2(counter.unit);
    counters.push_back(std::move(entry));
  }
  json["counters"] = std::move(counters);
  return json;
}

std::string FixedText(const FixedStructure& fixed) {
  const bool binary = (fixed.status & kCounterBinary) != 0;
  std::string text = "Fixed data structure (CI 73): identification " + IdentificationDigits(fixed.identification) +
                     ", access number " + std::to_string(fixed.accessNumber) + ", status " + Hex2(fixed.status) +
                     " (" + FixedStatusText(fixed.status) + "), medium " + FixedMediumText(fixed.medium) + "\n";
  for (int i = 0; i < 2; ++i) {
    const FixedCounter& counter = fixed.counters[i];
    // Appended piece by piece: GCC 12 at -O3 (the Windows build) warns
    // falsely about prepending to a temporary string.
    text += "  counter ";
    text += std::to_string(i + 1);
    text += ": ";
    text += FixedCounterText(counter, binary);
    text += " ";
    text += FixedUnitText(counter.unit);
    text += " (unit code ";
    text += Hex2(counter.unit);
    text += ")\n";
  }
  return text;
}

}  // namespace

std::optional<FixedStructure> ReadFixedStructure(std::span<const std::uint8_t> reply) {
  const auto data = DataBehind(reply, kCiFixedStructure);
  if (!data || data->size() < kFixedStructureBytes) return std::nullopt;
  const std::span<const std::uint8_t> d = *data;
  FixedStructure fixed;
  fixed.identification = Le32(d.subspan(0, 4));
  fixed.accessNumber = d[4];
  fixed.status = d[5];
  // The medium's bits 0-1 ride in the first unit byte's top bits, 2-3 in the second's.
  fixed.medium = static_cast<std::uint8_t>((d[6] >> 6) | (d[7] >> 6) << 2);
  fixed.counters[0] = {Le32(d.subspan(8, 4)), static_cast<std::uint8_t>(d[6] & kUnitBits)};
  fixed.counters[1] = {Le32(d.subspan(12, 4)), static_cast<std::uint8_t>(d[7] & kUnitBits)};
  return fixed;
}

std::string FixedMediumText(std::uint8_t medium) {
  static constexpr const char* kMedia[16] = {
      "other", "oil", "electricity", "gas", "heat", "steam", "hot water", "water", "heat cost allocator",
      "reserved (09)", "gas (mode 2)", "heat (mode 2)", "hot water (mode 2)", "water (mode 2)",
      "heat cost allocator (mode 2)", "reserved (0F)"};
  return kMedia[medium & 0x0F];
}

std::string FixedUnitText(std::uint8_t unit) {
  // 02 to 37: eighteen units, each as itself, times 10 and times 100.
  static constexpr const char* kUnits[] = {"Wh",   "kWh",  "MWh",  "kJ",  "MJ",  "GJ",  "W",   "kW",   "MW",
                                           "kJ/h", "MJ/h", "GJ/h", "ml",  "l",   "m3",  "ml/h", "l/h", "m3/h"};
  static constexpr const char* kFactors[] = {"", " \u00D710", " \u00D7100"};
  unit &= kUnitBits;
  if (unit == 0x00) return "h, min, s";
  if (unit == 0x01) return "day, month, year";
  if (unit <= 0x37) return std::string(kUnits[(unit - 2) / 3]) + kFactors[(unit - 2) % 3];
  switch (unit) {
    case 0x38: return "\u00B0C \u00D710^-3";
    case 0x39: return "units of a heat cost allocator";
    case 0x3E: return "as counter 1, historic";
    case 0x3F: return "without units";
    default: return "reserved (" + Hex2(unit) + ")";
  }
}

std::string FixedCounterText(const FixedCounter& counter, bool binary) {
  if (binary) return std::to_string(counter.raw);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(counter.raw));
  std::string digits = text;
  // Leading zeros go; a nibble above 9 keeps its hex digit and says so.
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.find_first_not_of("0123456789") != std::string::npos) digits += " (not BCD)";
  return digits;
}

std::optional<ReplyWithoutRecords> DescribeReplyWithoutRecords(std::span<const std::uint8_t> reply) {
  if (const std::optional<FixedStructure> fixed = ReadFixedStructure(reply)) {
    return ReplyWithoutRecords{FixedText(*fixed), FixedJson(*fixed)};
  }
  if (const auto data = DataBehind(reply, kCiFixedStructure)) {
    nlohmann::ordered_json json{{"ci", "73"}, {"kind", "fixed-structure"}, {"problem", "cut"}};
    return ReplyWithoutRecords{"Fixed data structure (CI 73), cut short: " + std::to_string(data->size()) +
                                   " of its 16 bytes are there\n",
                               std::move(json)};
  }
  if (const auto data = DataBehind(reply, kCiApplicationError)) {
    nlohmann::ordered_json json{{"ci", "70"}, {"kind", "application-error"}};
    if (data->empty()) {
      json["errorText"] = "no error code";
      return ReplyWithoutRecords{"Application error (CI 70) without an error code\n", std::move(json)};
    }
    const std::uint8_t code = (*data)[0];
    json["errorCode"] = code;
    json["errorText"] = ApplicationErrorText(code);
    return ReplyWithoutRecords{"Application error (CI 70): code " + std::to_string(code) + ", " +
                                   ApplicationErrorText(code) + "\n",
                               std::move(json)};
  }
  if (DataBehind(reply, kCiVariableMsbFirst)) {
    nlohmann::ordered_json json{{"ci", "76"}, {"kind", "variable-data-msb-first"},
                                {"text", CiFieldText(kCiVariableMsbFirst)}};
    return ReplyWithoutRecords{"Variable data, most significant byte first (CI 76): its values are stored "
                               "most significant byte first, which the driver and this view do not read\n",
                               std::move(json)};
  }
  return std::nullopt;
}

}  // namespace kv::records
