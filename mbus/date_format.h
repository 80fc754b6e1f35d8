// Date texts of EN 13757-3 data records: type G (date) and type F (date and
// time), as the meter driver hands them to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mbus/meter_slots.h"

namespace kv {

enum class DateKind : std::uint8_t {
  kDate,      // type G, 2 bytes: "yy-mm-dd"
  kDateTime,  // type F, 4 bytes: "yy-mm-dd hh:mm"
};

constexpr std::size_t DateValueSize(DateKind kind) { return kind == DateKind::kDate ? 2 : 4; }

// Writes the text of the record value (at least DateValueSize(kind) bytes)
// and its terminator into `text`; the bytes behind the terminator keep what
// they held. Each field is printed as "%02d" at its fixed position 0, 3, 6,
// 9, 12 with its separator appended behind it, so a year of 100 or more (the
// field has 7 bits) prints three digits and the month overwrites the "-"
// behind it. The hour is the low 5 bits of its byte and the minute the low 6
// bits of its byte; the flag bits above them (summer time, invalid time) are
// not part of the numbers.
void FormatDate(std::span<const std::uint8_t> value, DateKind kind, char (&text)[kDateTextSize]);

}  // namespace kv
