// The value of an EN 13757-3 data record as text: integers (type B), BCD
// (type A, with its sign digit F and invalid digits shown as such), 32-bit
// reals (type H), the time points (types G, F, I, J), and the variable-length
// values (text, BCD, binary) whose LVAR byte says what they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/records/value_information.h"
#include "tools/records/value_text.h"

namespace kv::records {

// The DIF's data field, its low four bits.
enum class DataField : std::uint8_t {
  kNone = 0x0,
  kInt8 = 0x1,
  kInt16 = 0x2,
  kInt24 = 0x3,
  kInt32 = 0x4,
  kReal32 = 0x5,
  kInt48 = 0x6,
  kInt64 = 0x7,
  kSelection = 0x8,  // selection for readout: no value
  kBcd2 = 0x9,
  kBcd4 = 0xA,
  kBcd6 = 0xB,
  kBcd8 = 0xC,
  kVariable = 0xD,   // an LVAR byte, then its value
  kBcd12 = 0xE,
  kSpecial = 0xF,    // the special functions: no data record
};

// The value bytes of a data field (not kVariable or kSpecial).
std::size_t DataFieldSize(DataField field);

// What the LVAR byte of a variable-length value announces.
enum class VariableKind : std::uint8_t { kText, kPositiveBcd, kNegativeBcd, kBinary, kReserved };

struct VariableLength {
  VariableKind kind = VariableKind::kReserved;
  std::size_t size = 0;  // value bytes behind the LVAR byte
};
VariableLength ReadLvar(std::uint8_t lvar);

struct RecordValue {
  // "12345670", "-2.5", "2023-12-31 12:30", "ABC", "0x0005", and the digits
  // of an invalid BCD field as sent ("12A4").
  std::string text;
  // A text value: the table shows it in quotes ("\"ABC\""), JSON as it is.
  bool quoted = false;
  // The number, multiplied by the power of ten of its unit; none for a value
  // that is no number (time points, text, binary, flags, invalid BCD).
  std::optional<Decimal> number;
  std::vector<std::string> notes;  // "invalid BCD digit", "summer time", "time invalid"
};

// The value of `bytes` (for kVariable the bytes behind the LVAR byte) read
// as `field` says and as the value information gives its form and scale.
RecordValue DecodeRecordValue(DataField field, std::optional<std::uint8_t> lvar, std::span<const std::uint8_t> bytes,
                              const ValueInformation& information);

}  // namespace kv::records
