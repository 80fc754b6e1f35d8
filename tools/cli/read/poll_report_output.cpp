#include "tools/cli/read/poll_report_output.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

#include "mbus/meter_slots.h"
#include "mbus/response_decoder.h"
#include "tools/records/record_printer.h"
#include "tools/records/record_registers.h"
#include "tools/records/record_walker.h"
#include "tools/records/register_catalog.h"
#include "tools/records/reply_header.h"
#include "tools/records/reply_without_records.h"
#include "tools/records/value_text.h"

namespace kv::cli {

using records::FloatText;
using records::JsonFloat;
using records::ParaRegister;
using records::PlaceRegisters;
using records::PrintRecordTable;
using records::ReadReplyHeader;
using records::RecordsJson;
using records::RegisterInfo;
using records::RegisterSource;
using records::ReplyHeader;
using records::ReplyHeaderJson;
using records::ReplyHeaderText;
using records::ReplyRecords;
using records::TimeRegister;
using records::UnitText;
using records::WalkReply;

namespace {

std::string UnitOf(std::size_t n, const RegisterReadout& r) {
  const RegisterInfo& info = ParaRegister(n);
  return std::string(UnitText(info.quantity, info.hasUnitFactor ? r.unitFactor.value_or(0) : 0));
}

// The driver's message and, where the telegrams tell it, why; only why for
// a register the driver was not asked for.
std::string ErrorText(const RegisterReadout& r) {
  if (r.error.empty()) return r.cause.text;
  return r.cause.text.empty() ? r.error : r.error + " \u2014 " + r.cause.text;
}

// The failure of a register in JSON: the driver's message where it was
// asked, and the cause.
void AddFailure(const RegisterReadout& r, nlohmann::ordered_json& entry) {
  if (!r.error.empty()) entry["error"] = r.error;
  if (!r.cause.text.empty()) entry["cause"] = r.cause.text;
}

struct ValueCounts {
  int reads = 0;
  int delivered = 0;
};

// The PARA and Time registers: the Unit registers are answered from the
// driver's cache and never fail.
ValueCounts CountValues(const PollReport& report) {
  ValueCounts counts;
  for (const auto* group : {&report.registers, &report.dates}) {
    for (const RegisterReadout& r : *group) {
      ++counts.reads;
      counts.delivered += r.delivered ? 1 : 0;
    }
  }
  return counts;
}

const RegisterReadout* FirstFailed(const PollReport& report) {
  for (const auto* group : {&report.registers, &report.dates}) {
    for (const RegisterReadout& r : *group) {
      if (!r.delivered) return &r;
    }
  }
  return nullptr;
}

// Every data record of the reply, with the registers the driver filled from
// it: the reply decoded once more as the driver decoded it.
struct RecordsOfReply {
  ReplyRecords walk;
  std::vector<std::vector<RegisterSource>> registers;
};

RecordsOfReply RecordsOf(const std::vector<std::uint8_t>& reply, std::uint32_t identification) {
  RecordsOfReply records;
  records.walk = WalkReply(reply);
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  DecodeTelegram(reply, slots, identification, matches);
  records.registers = PlaceRegisters(records.walk.records, matches);
  return records;
}

std::optional<ReplyHeader> HeaderOf(const PollReport& report) {
  return report.reply ? ReadReplyHeader(*report.reply) : std::nullopt;
}

// The records of telegrams 2, 3, ... of a readout, each under its number,
// and why the readout ended early, when it did.
void PrintFurtherTelegrams(const FurtherTelegrams& further, std::ostream& out) {
  for (std::size_t k = 0; k < further.replies.size(); ++k) {
    out << "\nTelegram " << k + 2
        << " of the readout (read by the tool over the line access, FCB toggled; not through the "
           "driver): its data records:\n";
    const ReplyRecords walk = WalkReply(further.replies[k]);
    if (const auto content = records::DescribeReplyWithoutRecords(further.replies[k])) {
      out << content->text;
    } else if (!walk.notWalked.empty()) {
      out << "Records not walked: " << walk.notWalked << ".\n";
    } else if (walk.records.empty()) {
      out << "(none)\n";
    } else {
      PrintRecordTable(walk.records, {}, out);
    }
  }
  const std::size_t count = further.replies.size() + 1;
  out << "\nReadout: " << count << (count == 1 ? " telegram" : " telegrams");
  if (!further.complete) out << ", not complete: " << further.stop;
  out << ".\n";
}

// The readout's further telegrams in JSON: every record marked with its
// telegram, after those of the driver's reply (telegram 1).
void AddFurtherTelegramsJson(const FurtherTelegrams& further, nlohmann::ordered_json& out) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  auto add = [&](std::size_t telegram, const nlohmann::ordered_json& record) {
    nlohmann::ordered_json marked;
    marked["telegram"] = telegram;
    marked.update(record);
    records.push_back(std::move(marked));
  };
  for (const auto& record : out["records"]) add(1, record);
  for (std::size_t k = 0; k < further.replies.size(); ++k) {
    for (const auto& record : RecordsJson(WalkReply(further.replies[k]).records, {})) add(k + 2, record);
  }
  out["records"] = std::move(records);
  nlohmann::ordered_json readout;
  readout["telegrams"] = further.replies.size() + 1;
  readout["throughDriver"] = 1;  // telegram 1; the others over the line access
  readout["complete"] = further.complete;
  if (!further.complete) readout["stop"] = further.stop;
  out["readout"] = std::move(readout);
}

void PrintRecords(const PollReport& report, const FurtherTelegrams* further, std::ostream& out) {
  if (!report.reply) {
    out << "\nData records: no reply to the data request in this poll.\n";
    return;
  }
  if (const auto content = records::DescribeReplyWithoutRecords(*report.reply)) {
    out << "\n" << content->text;
    return;
  }
  const RecordsOfReply records = RecordsOf(*report.reply, report.identification);
  if (!records.walk.notWalked.empty()) {
    out << "\nRecords not walked: " << records.walk.notWalked << ".\n";
    return;
  }
  if (further == nullptr) {
    out << "\nData records (EN 13757-3) of the reply, with the registers the driver took from "
           "them:\n";
  } else {
    out << "\nTelegram 1 of the readout (the driver's reply): its data records (EN 13757-3), with the "
           "registers the driver took from them:\n";
  }
  if (records.walk.records.empty()) {
    out << "(none)\n";
  } else {
    PrintRecordTable(records.walk.records, records.registers, out);
  }
  if (further != nullptr) PrintFurtherTelegrams(*further, out);
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  // Only the main thread formats times: gmtime's static result is safe here.
  const std::tm* utc = std::gmtime(&seconds);
  if (utc == nullptr) return {};
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc->tm_year + 1900,
                utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec,
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  return text;
}

nlohmann::ordered_json PollReportJson(const std::string& address, const PollReport& report,
                                      const PollOutput& output) {
  nlohmann::ordered_json registers = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < report.registers.size(); ++n) {
    const RegisterReadout& r = report.registers[n];
    nlohmann::ordered_json entry;
    entry["register"] = r.name;
    if (!r.delivered) {
      AddFailure(r, entry);
    } else {
      if (r.integer) {
        entry["value"] = r.intValue;
      } else {
        entry["value"] = JsonFloat(r.floatValue);
      }
      const std::string unit = UnitOf(n, r);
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
    nlohmann::ordered_json entry;
    entry["register"] = r.name;
    if (r.delivered) {
      entry["text"] = r.text;
    } else {
      AddFailure(r, entry);
    }
    dates.push_back(std::move(entry));
  }
  nlohmann::ordered_json out;
  out["address"] = address;
  out["poll"] = report.cycle;
  out["time"] = UtcTimeText(report.started);
  const std::optional<ReplyHeader> header = HeaderOf(report);
  out["header"] = header ? ReplyHeaderJson(*header) : nlohmann::ordered_json();
  // A meter that delivered nothing says why once, for the whole meter.
  const ValueCounts counts = CountValues(report);
  const RegisterReadout* failed = FirstFailed(report);
  if (report.complete()) {
    out["status"] = "read";
  } else if (counts.delivered > 0) {
    out["status"] = "partial";
  } else {
    out["status"] = "not read";
    AddFailure(*failed, out);
    registers = nlohmann::ordered_json::array();
    dates = nlohmann::ordered_json::array();
  }
  out["registers"] = std::move(registers);
  out["dates"] = std::move(dates);
  if (output.records) {
    if (report.reply) {
      const RecordsOfReply records = RecordsOf(*report.reply, report.identification);
      out["records"] = RecordsJson(records.walk.records, records.registers);
      if (!records.walk.notWalked.empty()) out["recordsNotWalked"] = records.walk.notWalked;
      if (const auto content = records::DescribeReplyWithoutRecords(*report.reply)) out["content"] = content->json;
      if (output.further != nullptr) AddFurtherTelegramsJson(*output.further, out);
    } else {
      out["records"] = nlohmann::ordered_json::array();
    }
  }
  return out;
}

void PrintPollTable(const std::string& address, const PollReport& report, std::ostream& out,
                    const PollOutput& output) {
  out << "Meter " << address << "\n";
  if (const std::optional<ReplyHeader> header = HeaderOf(report)) {
    out << "Reply header: " << ReplyHeaderText(*header) << "\n";
  }
  const RegisterReadout* failed = FirstFailed(report);
  if (failed != nullptr && CountValues(report).delivered == 0 && !output.verbose) {
    out << "not read: " << ErrorText(*failed) << "\n";
    if (output.records) PrintRecords(report, output.further, out);
    return;
  }
  out << std::left << std::setw(9) << "Register" << std::setw(43) << "Meaning" << std::setw(16)
      << "Value" << "Unit\n";
  // A missed register of a meter that delivered others, or any with
  // verbose: the stderr line says why, the row which.
  auto missed = [&](const RegisterReadout& r) {
    if (r.notInReply && (!output.verbose || r.error.empty())) return std::string(kNotInReply);
    if (!output.verbose) return std::string("not delivered");
    return r.error.empty() ? ErrorText(r) : "error: " + ErrorText(r);
  };
  for (std::size_t n = 0; n < report.registers.size(); ++n) {
    const RegisterReadout& r = report.registers[n];
    out << std::setw(9) << r.name << std::setw(43) << std::string(ParaRegister(n).meaning);
    if (r.delivered) {
      out << std::setw(16) << (r.integer ? std::to_string(r.intValue) : FloatText(r.floatValue))
          << UnitOf(n, r) << "\n";
    } else {
      out << missed(r) << "\n";
    }
  }
  for (std::size_t n = 0; n < report.dates.size(); ++n) {
    const RegisterReadout& r = report.dates[n];
    out << std::setw(9) << r.name << std::setw(43) << std::string(TimeRegister(n).meaning)
        << (r.delivered ? r.text : missed(r)) << "\n";
  }
  if (output.records) PrintRecords(report, output.further, out);
}

std::string PollFailureLine(const std::string& address, const PollReport& report) {
  const RegisterReadout* first = FirstFailed(report);
  if (first == nullptr) return {};
  const ValueCounts counts = CountValues(report);
  std::string line = "meter " + address + ": ";
  if (counts.delivered == 0) return line + "not read: " + ErrorText(*first);
  std::string names;
  bool allMissing = true;
  bool allNotInReply = true;
  for (const auto* group : {&report.registers, &report.dates}) {
    for (const RegisterReadout& r : *group) {
      if (r.delivered) continue;
      names += (names.empty() ? "" : ", ") + r.name;
      allMissing = allMissing && r.cause.kind == ReadCauseKind::kNoRecordForRegister;
      allNotInReply = allNotInReply && r.notInReply;
    }
  }
  const int missedCount = counts.reads - counts.delivered;
  line += std::to_string(counts.delivered) + " of " + std::to_string(counts.reads) +
          " registers delivered; " + names + ": ";
  if (allNotInReply) return line + std::string(kNotInReply);
  if (first->error.empty()) return line + first->cause.text;
  line += first->error;
  if (allMissing) {
    return line + " \u2014 the meter's replies hold no record for " +
           (missedCount == 1 ? "it" : "them");
  }
  return first->cause.text.empty() ? line : line + " \u2014 " + first->cause.text;
}

}  // namespace kv::cli
