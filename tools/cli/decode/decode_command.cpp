// kestrovalde decode: decodes reply telegrams given as hex, offline, each
// into a fresh set of the driver's slots, and shows for each its data header,
// every register it filled, or why the driver would decode nothing of it, and
// below them every data record of the telegram with the registers the driver
// took from it.
#include "tools/cli/decode/decode_command.h"

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mbus/identification_number.h"
#include "mbus/meter_slots.h"
#include "mbus/reply_frame.h"
#include "mbus/response_decoder.h"
#include "tools/cli/common/json_text.h"
#include "tools/records/record_printer.h"
#include "tools/records/record_registers.h"
#include "tools/records/record_walker.h"
#include "tools/records/register_catalog.h"
#include "tools/records/reply_fault_text.h"
#include "tools/records/reply_header.h"
#include "tools/records/reply_without_records.h"
#include "tools/cli/decode/telegram_input.h"
#include "tools/records/value_text.h"

namespace kv::cli {

using records::DescribeReplyFault;
using records::FloatText;
using records::JsonFloat;
using records::kParaRegisterCount;
using records::kTimeRegisterCount;
using records::ParaRegister;
using records::PlaceRegisters;
using records::PrintRecordTable;
using records::ReadReplyHeader;
using records::ReadShortReplyHeader;
using records::RecordsJson;
using records::RegisterInfo;
using records::RegisterSource;
using records::ReplyFaultText;
using records::ReplyHeader;
using records::ReplyHeaderJson;
using records::ReplyHeaderText;
using records::ReplyRecords;
using records::ShortReplyHeader;
using records::ShortReplyHeaderJson;
using records::ShortReplyHeaderText;
using records::TimeRegister;
using records::UnitText;
using records::WalkReply;

namespace {

constexpr int kExitDecoded = 0;
constexpr int kExitNotDecoded = 1;
constexpr int kExitBadInput = 2;

struct DecodeOptions {
  std::vector<std::string> hex;
  bool json = false;
  std::string address;  // the meter asked for; empty: any
};

// The 8-digit secondary address as its BCD identification number, or none
// for a text that is not one to eight decimal digits.
std::optional<std::uint32_t> ParseSecondaryAddress(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::int32_t device = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    device = device * 10 + (c - '0');
  }
  return IdentificationNumber(device);
}

// What the report shows besides the driver's slots.
struct Records {
  ReplyRecords walk;
  std::vector<std::vector<RegisterSource>> registers;  // beside walk.records
  std::string origin;                                  // of the bytes, when taken from a log
  std::optional<ReplyHeader> header;                   // CI 72
  std::optional<ShortReplyHeader> shortHeader;         // CI 7A
  std::optional<records::ReplyWithoutRecords> content;  // CI 73, 70, 76
};

nlohmann::ordered_json HeaderJson(const Records& records) {
  if (records.header) return ReplyHeaderJson(*records.header);
  if (records.shortHeader) return ShortReplyHeaderJson(*records.shortHeader);
  return nullptr;
}

// "identification 12345678, manufacturer KVD, ...", or none for a reply
// without a data header and for what is no reply.
std::optional<std::string> HeaderText(const Records& records) {
  if (records.header) return ReplyHeaderText(*records.header);
  if (records.shortHeader) return "short header (CI 7A): " + ShortReplyHeaderText(*records.shortHeader);
  return std::nullopt;
}

nlohmann::ordered_json JsonReport(const ReplyFaultText* refusal, const MeterSlots& slots,
                                  const Records& records) {
  nlohmann::ordered_json registers = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < kParaRegisterCount; ++n) {
    if (slots.freshFlags[n] == 0) continue;
    const RegisterInfo& info = ParaRegister(n);
    nlohmann::ordered_json entry;
    entry["register"] = "PARA" + std::to_string(n);
    // The float with its own digits: the double nearest to its shortest text.
    if (info.integer) {
      entry["value"] = slots.intValues[n];
    } else {
      entry["value"] = JsonFloat(slots.floatValues[n]);
    }
    const std::string_view unit = UnitText(info.quantity, info.hasUnitFactor ? slots.unitFactors[n] : 0);
    if (info.hasUnitFactor) {
      entry["unitFactor"] = slots.unitFactors[n];
      entry["unit"] = unit;
    } else if (!unit.empty()) {
      entry["unit"] = unit;  // as the table shows it: operating time in h
    }
    registers.push_back(std::move(entry));
  }
  nlohmann::ordered_json dates = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < kTimeRegisterCount; ++n) {
    if (slots.dateFreshFlags[n] == 0) continue;
    dates.push_back({{"register", "Time" + std::to_string(n)}, {"text", slots.dateTexts[n]}});
  }
  nlohmann::ordered_json report;
  if (!records.origin.empty()) report["input"] = records.origin;
  report["decoded"] = refusal == nullptr;
  if (refusal != nullptr) {
    report["reason"] = refusal->code;
    report["reasonText"] = refusal->text;
  }
  report["header"] = HeaderJson(records);
  report["registers"] = std::move(registers);
  report["dates"] = std::move(dates);
  report["records"] = RecordsJson(records.walk.records, records.registers);
  if (!records.walk.notWalked.empty()) report["recordsNotWalked"] = records.walk.notWalked;
  if (records.content) report["content"] = records.content->json;
  return report;
}

void PrintRecords(const Records& records, bool refused, std::ostream& out) {
  if (records.content) {
    out << "\n" << records.content->text;
    return;
  }
  if (!records.walk.notWalked.empty()) {
    // A refusal has said why already when there is no frame to walk.
    if (!refused) out << "\nRecords not walked: " << records.walk.notWalked << ".\n";
    return;
  }
  out << "\nData records (EN 13757-3), with the registers the driver took from them:\n";
  if (records.walk.records.empty()) {
    out << "(none)\n";
    return;
  }
  PrintRecordTable(records.walk.records, records.registers, out);
}

void PrintTable(const ReplyFaultText* refusal, const MeterSlots& slots, const Records& records,
                std::ostream& out) {
  if (const std::optional<std::string> header = HeaderText(records)) out << "Reply header: " << *header << "\n";
  if (refusal != nullptr) {
    out << "Not decoded: " << refusal->text << ".\n";
    PrintRecords(records, true, out);
    return;
  }
  out << std::left << std::setw(9) << "Register" << std::setw(43) << "Meaning" << std::setw(16) << "Value"
      << "Unit\n";
  std::size_t rows = 0;
  auto row = [&](const std::string& name, std::string_view meaning, const std::string& value, std::string_view unit) {
    out << std::setw(9) << name << std::setw(43) << std::string(meaning) << std::setw(16) << value << unit << "\n";
    ++rows;
  };
  for (std::size_t n = 0; n < kParaRegisterCount; ++n) {
    if (slots.freshFlags[n] == 0) continue;
    const RegisterInfo& info = ParaRegister(n);
    const std::int32_t factor = info.hasUnitFactor ? slots.unitFactors[n] : 0;
    row("PARA" + std::to_string(n), info.meaning,
        info.integer ? std::to_string(slots.intValues[n]) : FloatText(slots.floatValues[n]),
        UnitText(info.quantity, factor));
  }
  for (std::size_t n = 0; n < kTimeRegisterCount; ++n) {
    if (slots.dateFreshFlags[n] == 0) continue;
    row("Time" + std::to_string(n), TimeRegister(n).meaning, slots.dateTexts[n], {});
  }
  if (rows == 0) out << "(no register found in the telegram)\n";
  PrintRecords(records, false, out);
}

// One telegram decoded as the driver decodes a reply: its report as JSON, or
// as a table on `out`; true when the driver would decode it.
bool DecodeOne(const Telegram& telegram, std::optional<std::uint32_t> selected, bool json,
               nlohmann::ordered_json& jsonReport, std::ostream& out) {
  const std::vector<std::uint8_t>& reply = telegram.bytes;
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  const bool decoded = DecodeTelegram(reply, slots, selected, matches) == 1;
  const ReplyFaultText refusal =
      decoded ? ReplyFaultText{}
              : DescribeReplyFault(CheckReplyFrame(reply, selected), reply, selected);
  const ReplyFaultText* refused = decoded ? nullptr : &refusal;
  Records records;
  records.walk = WalkReply(reply);
  records.registers = PlaceRegisters(records.walk.records, matches);
  records.origin = telegram.origin;
  records.header = ReadReplyHeader(reply);
  records.shortHeader = ReadShortReplyHeader(reply);
  records.content = records::DescribeReplyWithoutRecords(reply);
  if (json) {
    jsonReport = JsonReport(refused, slots, records);
  } else {
    PrintTable(refused, slots, records, out);
  }
  return decoded;
}

// Where a telegram stands in a multi-telegram readout: the n-th of `count`.
struct ReadoutPlace {
  std::size_t readout = 1;
  std::size_t telegram = 1;
  std::size_t count = 1;
};

// Who sent a reply: its A field, and the identification number of a fixed
// data header.
bool SameMeter(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const ReplyFrame fa = CheckReplyFrame(a);
  const ReplyFrame fb = CheckReplyFrame(b);
  if (fa.dataEnd == 0 || fb.dataEnd == 0) return false;  // no intact link fields
  if (a[fa.start + 5] != b[fb.start + 5]) return false;
  return !fa.identification || !fb.identification || *fa.identification == *fb.identification;
}

// Telegrams of one meter each following one whose last record is DIF 1F
// (more records follow) are the telegrams 1..n of one readout.
std::vector<ReadoutPlace> ReadoutPlaces(const std::vector<Telegram>& telegrams) {
  std::vector<ReadoutPlace> places(telegrams.size());
  std::size_t readout = 0;
  std::size_t first = 0;
  for (std::size_t t = 0; t < telegrams.size(); ++t) {
    const bool continues = t > 0 && records::MoreRecordsFollow(telegrams[t - 1].bytes) &&
                           SameMeter(telegrams[t - 1].bytes, telegrams[t].bytes);
    if (!continues) {
      ++readout;
      first = t;
    }
    places[t].readout = readout;
    places[t].telegram = t - first + 1;
    for (std::size_t f = first; f <= t; ++f) places[f].count = t - first + 1;
  }
  return places;
}

int RunDecode(const DecodeOptions& options) {
  std::vector<InputText> inputs;
  for (std::size_t i = 0; i < options.hex.size(); ++i) {
    if (options.hex[i] == "-") {
      inputs.push_back({"standard input",
                        std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>())});
    } else {
      inputs.push_back({"argument " + std::to_string(i + 1), options.hex[i]});
    }
  }
  const TelegramInput input = ReadTelegramInput(inputs);
  if (!input.error.empty()) {
    std::cerr << "kestrovalde decode: " << input.error << "\n";
    return kExitBadInput;
  }
  for (const std::string& warning : input.warnings) std::cerr << "kestrovalde decode: " << warning << "\n";

  std::optional<std::uint32_t> selected;
  if (!options.address.empty()) {
    selected = ParseSecondaryAddress(options.address);
    if (!selected) {
      std::cerr << "kestrovalde decode: --address takes the meter's secondary address, 1 to 8 digits: \""
                << options.address << "\"\n";
      return kExitBadInput;
    }
  }

  // One telegram is reported alone, as it always was; several each under a
  // numbered heading, or as a "telegrams" list in JSON.
  const std::size_t count = input.telegrams.size();
  if (count == 1 && !input.telegrams[0].origin.empty()) {
    std::cerr << "kestrovalde decode: the telegram of " << input.telegrams[0].origin << "\n";
  }
  bool allDecoded = true;
  nlohmann::ordered_json reports = nlohmann::ordered_json::array();
  const std::vector<ReadoutPlace> places = ReadoutPlaces(input.telegrams);
  for (std::size_t t = 0; t < count; ++t) {
    const Telegram& telegram = input.telegrams[t];
    if (!options.json && count > 1) {
      if (t > 0) std::cout << "\n";
      std::cout << "Telegram " << t + 1 << " of " << count;
      if (!telegram.origin.empty()) std::cout << " (" << telegram.origin << ")";
      std::cout << ", " << telegram.bytes.size() << (telegram.bytes.size() == 1 ? " byte" : " bytes");
      if (places[t].count > 1) {
        std::cout << ", telegram " << places[t].telegram << " of " << places[t].count << " of one readout";
      }
      std::cout << ":\n";
    }
    nlohmann::ordered_json report;
    allDecoded = DecodeOne(telegram, selected, options.json, report, std::cout) && allDecoded;
    if (options.json) {
      nlohmann::ordered_json numbered;
      if (count > 1) numbered["telegram"] = t + 1;
      if (places[t].count > 1) {
        numbered["readout"] = {{"number", places[t].readout},
                               {"telegram", places[t].telegram},
                               {"telegrams", places[t].count}};
      }
      numbered.update(report);
      reports.push_back(std::move(numbered));
    }
  }
  if (options.json) {
    nlohmann::ordered_json all;
    all["telegrams"] = std::move(reports);
    std::cout << JsonText(count == 1 ? all["telegrams"][0] : all) << "\n";
  }
  return allDecoded ? kExitDecoded : kExitNotDecoded;
}

}  // namespace

void SetUpDecode(CLI::App& app, int* exitStatus) {
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = app.add_subcommand(
      "decode",
      "Decode M-Bus reply telegrams (RSP_UD) given as hex and show the header and the registers each fills");
  command->add_option("hex", options->hex,
                      "Telegram bytes in hex (blanks, commas, colons and 0x allowed; [68, D3, ...] lists; Python "
                      "b'\\x68...' literals), or lines of `read --trace` or of another M-Bus tool's debug output, "
                      "every telegram in them decoded; - reads them from standard input")
      ->required();
  command->add_flag("--json", options->json, "Print one JSON object instead of a table");
  command->add_option("--address", options->address,
                      "The meter's 8-digit secondary address: a reply whose fixed data header names another "
                      "meter is not decoded");
  command->callback([options, exitStatus] { *exitStatus = RunDecode(*options); });
}

}  // namespace kv::cli
