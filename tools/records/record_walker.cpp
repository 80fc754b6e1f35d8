/*
 * Splits the data part of a meter's reply into records. WalkReply finds the telegram, checks its
 * head and the CI field and works out where the data begins and ends; WalkRecords then steps
 * through it, and the DIF decides whether SpecialFunction or DataRecordAt reads the next piece.
 * Both move a shared position forward, and a record that cannot be read takes the rest of the
 * bytes and so ends the walk. Offsets count from the start of the whole buffer, not from the
 * telegram or the data. Failures are returned as text or as a broken record.
 */
#include "tools/records/record_walker.h"

#include <algorithm>
#include <cstdio>

#include "mbus/reply_frame.h"
#include "tools/records/frame_field_text.h"

namespace kv::records {

namespace {

// EN 13757-3 allows ten DIFEs and ten VIFEs.
constexpr std::size_t kMaxExtensions = 10;
constexpr std::uint8_t kExtensionBit = 0x80;

// A character of a plain-text unit as the tool prints it: bytes outside
// printable ASCII as \xNN, so that no text of a telegram reaches a terminal
// or a JSON string as it came.
std::string PrintableCharacter(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
  return escaped;
}

// The bytes of a record from `offset` to `to`.
std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Ends the walk with a record that covers everything from its DIF on.
DataRecord Broken(DataRecord record, std::span<const std::uint8_t> bytes, std::size_t end, std::string problem) {
  record.kind = RecordKind::kBroken;
  record.bytes = Slice(bytes, record.offset, end);
  record.problem = std::move(problem);
  return record;
}

// A run of extension bytes behind `at` (each with the extension bit set
// announces the next); false when the run is cut or too long.
bool ReadExtensions(std::span<const std::uint8_t> bytes, std::size_t end, std::size_t& at, std::uint8_t first,
                    std::vector<std::uint8_t>& into, const char* name, std::string& problem) {
  bool more = (first & kExtensionBit) != 0;
  while (more) {
    // Tested before the next byte is read, so ten extension bytes pass and it is the announcement
    // of an eleventh that fails.
    if (into.size() == kMaxExtensions) {
      problem = std::string("more than ten ") + name + "s";
      return false;
    }
    if (at >= end) {
      problem = std::string("cut short in its ") + name + "s";
      return false;
    }
    // The caller's position moves along with each byte taken, so after success it stands right
    // behind the run.
    into.push_back(bytes[at++]);
    more = (into.back() & kExtensionBit) != 0;
  }
  return true;
}

// The special functions: DIF xF. Returns the record, and moves `at` behind it.
DataRecord SpecialFunction(std::span<const std::uint8_t> bytes, std::size_t& at, std::size_t end) {
  DataRecord record;
  record.offset = at;
  record.dif = bytes[at];
  record.field = DataField::kSpecial;
  switch (record.dif) {
    case 0x0F:
    case 0x1F:
      record.kind = RecordKind::kManufacturerData;
      // Manufacturer data has no length of its own and runs to the end, so no further record can
      // follow it in this telegram.
      record.bytes = Slice(bytes, at, end);
      record.valueOffset = at + 1;
      record.valueSize = end - at - 1;
      record.information.quantity = "manufacturer specific data";
      record.value = DecodeRecordValue(DataField::kSpecial, std::nullopt, bytes.subspan(at + 1, end - at - 1), {});
      if (record.dif == 0x1F) record.value.notes.push_back("more records follow in the next telegram");
      at = end;
      return record;
    case 0x2F: {
      std::size_t to = at;
      while (to < end && bytes[to] == 0x2F) ++to;
      record.kind = RecordKind::kIdleFiller;
      record.bytes = Slice(bytes, at, to);
      record.information.quantity = "idle filler";
      // A whole run of filler bytes becomes one record: 2F 2F 2F gives one with three bytes.
      at = to;
      return record;
    }
    case 0x7F:
      record.kind = RecordKind::kGlobalReadout;
      record.bytes = {record.dif};
      record.information.quantity = "global readout request";
      ++at;
      return record;
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "reserved special function DIF %02X", record.dif);
      DataRecord broken = Broken(record, bytes, end, text);
      // The length of a reserved function is unknown, so there is no place from which the walk
      // could go on.
      at = end;
      return broken;
    }
  }
}

// One data record from `at`; moves `at` behind it, or to `end` for a record
// that ends the walk.
DataRecord DataRecordAt(std::span<const std::uint8_t> bytes, std::size_t& at, std::size_t end) {
  DataRecord record;
  record.offset = at;
  record.dif = bytes[at];
  record.field = static_cast<DataField>(record.dif & 0x0F);
  record.function = static_cast<RecordFunction>((record.dif >> 4) & 0x03);
  std::size_t next = at + 1;
  std::string problem;
  // Captures the record by reference, so the broken record keeps the fields read up to the
  // failure. Setting `at` to the end is what stops the loop in WalkRecords.
  const auto stop = [&](std::string why) {
    at = end;
    return Broken(record, bytes, end, std::move(why));
  };

  if (!ReadExtensions(bytes, end, next, record.dif, record.difes, "DIFE", problem)) return stop(problem);
  // The lowest storage bit sits in the DIF itself, which is why the DIFE bits below are shifted by
  // one more.
  record.storage = (record.dif >> 6) & 0x01;
  for (std::size_t i = 0; i < record.difes.size(); ++i) {
    const std::uint8_t dife = record.difes[i];
    // Each DIFE adds four storage bits, two tariff bits and one subunit bit, lowest first. DIF C4
    // with DIFE 61 gives storage 1 | (1 << 1) = 3, tariff 2 and subunit 1. Ten DIFEs make 41
    // storage bits, hence the 64-bit type.
    record.storage |= std::uint64_t{dife & 0x0Fu} << (1 + 4 * i);
    record.tariff |= std::uint32_t{(dife >> 4) & 0x03u} << (2 * i);
    record.subunit |= std::uint32_t{(dife >> 6) & 0x01u} << i;
  }

  if (next >= end) return stop("cut short before its VIF");
  record.vif = bytes[next++];
  // A plain-text unit (VIF 7C, or FC with VIFEs) stands right behind the
  // VIF, in front of its VIFEs: a length byte, then the characters, the last
  // one first.
  if ((*record.vif & 0x7F) == 0x7C) {
    if (next >= end) return stop("cut short before its plain-text unit");
    const std::size_t length = bytes[next++];
    // Here next is at most end, so the subtraction cannot wrap; the length byte is checked against
    // the bytes left before any character is read.
    if (end - next < length) return stop("cut short in its plain-text unit");
    for (std::size_t i = length; i-- > 0;) record.plainTextUnit += PrintableCharacter(bytes[next + i]);
    next += length;
  }
  // Must come after the plain-text unit, or the unit's length byte and characters would be taken
  // for VIFEs.
  if (!ReadExtensions(bytes, end, next, *record.vif, record.vifes, "VIFE", problem)) return stop(problem);
  // Described before the value is read, because the decoder needs its form and scale.
  record.information = DescribeValueInformation(*record.vif, record.vifes, record.plainTextUnit);

  std::size_t size = DataFieldSize(record.field);
  if (record.field == DataField::kVariable) {
    if (next >= end) return stop("cut short before its LVAR byte");
    record.lvar = bytes[next++];
    const VariableLength variable = ReadLvar(*record.lvar);
    // Without a known size the start of the next record cannot be found, so the walk ends here.
    if (variable.kind == VariableKind::kReserved) {
      char text[32];
      std::snprintf(text, sizeof text, "reserved LVAR %02X", *record.lvar);
      return stop(text);
    }
    size = variable.size;
  }
  // An exact fit passes, and so does a field without data at the very end, where both sides are 0.
  if (end - next < size) {
    record.valueOffset = next;
    return stop("cut short: its value needs " + std::to_string(size) + " bytes, " + std::to_string(end - next) +
                " are left");
  }
  record.valueOffset = next;
  record.valueSize = size;
  record.value = DecodeRecordValue(record.field, record.lvar, bytes.subspan(next, size), record.information);
  record.bytes = Slice(bytes, at, next + size);
  // The position moves by at least the DIF and the VIF, so each pass of the loop makes progress.
  at = next + size;
  return record;
}

}  // namespace

// Expects end to lie within bytes, since the readers check positions against end only. With begin
// at or behind end the list is empty.
std::vector<DataRecord> WalkRecords(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
  std::vector<DataRecord> records;
  std::size_t at = begin;
  while (at < end) {
    // A low nibble of F marks a special function whatever the high nibble holds; these have no VIF
    // and must not reach DataRecordAt.
    if ((bytes[at] & 0x0F) == 0x0F) {
      records.push_back(SpecialFunction(bytes, at, end));
    } else {
      records.push_back(DataRecordAt(bytes, at, end));
    }
  }
  return records;
}

ReplyRecords WalkReply(std::span<const std::uint8_t> reply) {
  using namespace reply_frame_detail;
  ReplyRecords result;
  const std::size_t start = FindTelegramStart(reply);
  // The size of the reply stands for "not found", so it must be ruled out before the telegram is
  // cut out.
  if (start == reply.size()) {
    result.notWalked = "no telegram start";
    return result;
  }
  const auto frame = reply.subspan(start);
  // The size is tested first because the other conditions index into the frame. The length byte is
  // sent twice, and a head whose copies differ is refused.
  if (frame.size() <= kCiOffset || frame[1] != frame[2] || frame[3] != kLongFrameStart) {
    result.notWalked = "no long frame head";
    return result;
  }
  const std::uint8_t ci = frame[kCiOffset];
  const std::optional<std::size_t> header = HeaderBytesFor(ci);
  if (!header) {
    result.notWalked = "CI " + HexByte(ci) + " (" + CiFieldText(ci) + ") is not walked";
    // The error code is read only if it was received and the length field also counts a byte
    // behind the link fields; otherwise the next byte would not belong to the data.
    if (ci == kCiApplicationError && frame.size() > kHeaderOffset && frame[1] > kLinkFields) {
      result.notWalked += ": " + ApplicationErrorText(frame[kHeaderOffset]);
    }
    return result;
  }
  // The announced length bounds the data, and the received bytes bound it again, so a reply that
  // was cut off is walked up to where it stops.
  const std::size_t dataEnd = std::min(start + kHeadBytes + frame[1], reply.size());
  const std::size_t begin = start + kHeaderOffset + *header;
  // Equality is allowed: a header with nothing behind it yields no records and no refusal.
  if (begin > dataEnd) {
    result.notWalked = "the frame ends inside its data header";
    return result;
  }
  result.records = WalkRecords(reply, begin, dataEnd);
  return result;
}

// Looking at the last record is enough, because manufacturer data takes all bytes up to the end
// and nothing can stand behind it. A reply that is not walked has no records and gives false.
bool MoreRecordsFollow(std::span<const std::uint8_t> reply) {
  constexpr std::uint8_t kMoreRecordsFollow = 0x1F;
  const ReplyRecords walk = WalkReply(reply);
  return !walk.records.empty() && walk.records.back().kind == RecordKind::kManufacturerData &&
         walk.records.back().dif == kMoreRecordsFollow;
}

std::string DataFieldName(DataField field) {
  static constexpr const char* kNames[16] = {"none",   "int8",      "int16", "int24", "int32",    "real32",
                                             "int48",  "int64",     "selection", "BCD 2", "BCD 4", "BCD 6",
                                             "BCD 8",  "variable",  "BCD 12", "special"};
  // The mask keeps the index inside the 16 names, which must stay in the order of DataField.
  return kNames[static_cast<unsigned>(field) & 0x0F];
}

std::string FunctionName(RecordFunction function) {
  switch (function) {
    case RecordFunction::kInstantaneous: return "instantaneous";
    case RecordFunction::kMaximum: return "maximum";
    case RecordFunction::kMinimum: return "minimum";
    case RecordFunction::kDuringError: return "during error";
  }
  return {};
}

}  // namespace kv::records
