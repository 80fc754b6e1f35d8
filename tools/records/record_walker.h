// Every data record of a reply's variable data structure as EN 13757-3
// defines it, walked one after the other: the DIF and its DIFEs (data field,
// function, storage number, tariff, subunit), the VIF and its VIFEs, and the
// value. The meter driver does not walk records (it searches for patterns);
// the tool walks them to show what a reply holds beside what the driver took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/records/record_value.h"
#include "tools/records/value_information.h"

namespace kv::records {

enum class RecordFunction : std::uint8_t { kInstantaneous, kMaximum, kMinimum, kDuringError };

enum class RecordKind : std::uint8_t {
  kData,              // DIF, DIFEs, VIF, VIFEs, value
  kManufacturerData,  // DIF 0F or 1F: manufacturer specific data up to the end
  kIdleFiller,        // DIF 2F, one or more in a row
  kGlobalReadout,     // DIF 7F
  kBroken,            // not walkable past: cut short, too many extensions, reserved codes
};

struct DataRecord {
  RecordKind kind = RecordKind::kData;
  std::size_t offset = 0;  // of the DIF, counted as the bytes given to the walker are
  std::vector<std::uint8_t> bytes;  // the whole record
  std::uint8_t dif = 0;
  std::vector<std::uint8_t> difes;
  std::optional<std::uint8_t> vif;
  std::vector<std::uint8_t> vifes;
  std::string plainTextUnit;  // VIF 7C/FC: its text, in reading order, other than printable ASCII as \xNN
  DataField field = DataField::kNone;
  std::optional<std::uint8_t> lvar;  // the LVAR byte of a variable-length value
  RecordFunction function = RecordFunction::kInstantaneous;
  std::uint64_t storage = 0;  // up to 41 bits: the DIF's and four per DIFE
  std::uint32_t tariff = 0;   // two bits per DIFE
  std::uint32_t subunit = 0;  // one bit per DIFE
  std::size_t valueOffset = 0;  // the value bytes, behind an LVAR byte
  std::size_t valueSize = 0;
  ValueInformation information;
  RecordValue value;
  std::string problem;  // why a kBroken record ends the walk
};

// The records in bytes[begin, end): positions are indexes into `bytes`, so a
// walk of a whole reply gives reply positions. The walk stops at a record it
// cannot pass; that record (kBroken) then covers the bytes up to `end`, as
// manufacturer specific data does.
std::vector<DataRecord> WalkRecords(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end);

struct ReplyRecords {
  std::vector<DataRecord> records;
  // Why no records were walked ("CI 51 is no variable data response"),
  // empty when they were.
  std::string notWalked;
};

// The records of the long frame in `reply`, found as the driver finds it
// (the first 0x68 before any zero byte), from behind the data header its CI
// field announces (72: 12 bytes, 7A: 4, 78: none) up to its checksum, or up
// to the reply's end when the frame is cut short. Its checksum is not
// checked: a damaged frame's records show what it carried.
ReplyRecords WalkReply(std::span<const std::uint8_t> reply);

// True when the last record walked of the reply is DIF 1F: the meter has
// more records in its next telegram (a multi-telegram readout).
bool MoreRecordsFollow(std::span<const std::uint8_t> reply);

// "BCD 8", "int16", "variable"... for tables.
std::string DataFieldName(DataField field);
std::string FunctionName(RecordFunction function);

}  // namespace kv::records
