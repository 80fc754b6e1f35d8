// Decoding of the meter's reply to a class 2 data request (an EN 13757-2
// RSP_UD long frame carrying EN 13757-3 variable data records) into the
// meter driver's value slots.
//
// The records are not walked one by one: a fixed list of 32 patterns (a DIF,
// or the DIF, DIFE, VIF and VIFE bytes that open one expected record) is
// searched in order, each from a cursor that starts at the first record
// (behind the header the CI field announces: 12 bytes for CI 0x72, 4 for
// 0x7A, none for 0x78) and moves by the expected record's length whenever a
// record is found. Each search window ends at the first zero byte at or
// behind the cursor, and at the frame's last data byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mbus/meter_slots.h"

namespace kv {

// Decodes `reply` into `slots`, only when it holds a verified long frame that
// is a slave's RSP_UD with variable data in a layout read here
// (CheckReplyFrame) and, with `selected`, whose fixed data header, if it has
// one, names that identification number. Every record found stores its
// value (with its unit factor) and sets its fresh flag; the slots of records
// not found keep their state, and so does a record whose scaled value is not
// a finite float. Only the frame's data bytes are searched: nothing behind
// the frame, nor its checksum and stop byte, is read as a record. Returns 1
// for a frame that passes the check, 0 (nothing changed) otherwise. Reads no byte outside `reply`,
// allocates nothing, throws nothing.
[[nodiscard]] int DecodeTelegram(std::span<const std::uint8_t> reply, MeterSlots& slots,
                   std::optional<std::uint32_t> selected = std::nullopt);

// Where one pattern row found the record it decoded, for tools that show a
// reply's records beside the registers filled from them.
struct PatternMatch {
  std::size_t position = 0;   // the pattern's first byte, in the reply
  std::size_t valueAt = 0;    // the bytes read as the value, in the reply
  std::uint8_t valueSize = 0;
  bool dateText = false;      // the row fills a "Time" register, else "PARA"
  std::uint8_t slot = 0;      // the register's number
  bool stored = false;        // false: no number in the value, the slot kept its state
};

inline constexpr std::size_t kPatternRowCount = 32;

// The rows that found a record, in the order they were searched.
struct PatternMatches {
  std::array<PatternMatch, kPatternRowCount> rows{};
  std::size_t count = 0;
};

// DecodeTelegram that also tells where each row matched; the slots are
// filled exactly as above. Tools that only want the matches may drop the
// result.
int DecodeTelegram(std::span<const std::uint8_t> reply, MeterSlots& slots,
                   std::optional<std::uint32_t> selected, PatternMatches& matches);

}  // namespace kv
