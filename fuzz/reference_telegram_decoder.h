// The reply decoding rules written out plainly, step by step, as an oracle
// for the decode fuzz target and the decoder's tests: what DecodeTelegram
// must do with a reply. Each rule in its most direct form: a byte loop for
// the checksum, every window scanned byte by byte from the cursor, BCD read
// digit by digit, 10^k from its decimal text, date fields printed with
// snprintf. Slow, and kept out of the driver on purpose.
//
// Where the driver's decoder refuses what the historical decoding accepted,
// this follows the decoder's contract (mbus/response_decoder.h):
// - only a verified long frame is decoded, and only a slave's RSP_UD (C field
//   08, 18, 28 or 38) whose CI field is 72, 7A or 78; its records start
//   behind the 12-byte fixed header, the 4-byte short header or at once, and
//   a frame whose data ends inside that header is not decoded;
// - with a selected meter, a fixed data header (CI 0x72) must name it;
// - the windows end at the frame's last data byte, and a record whose value
//   would run past it is not found (its row does not move the cursor);
// - a BCD field's top digit F is the EN 13757-3 minus sign; any other digit
//   above 9 gives no number (neither the digits in front of it, as reading
//   "%x" text with "%d" would, nor the number of an earlier record) and
//   leaves the slot, though the record still moves the cursor;
// - a value that is not a finite float after scaling is not stored (the
//   record still moves the cursor);
// - the flag bits above the hour and the minute of a date and time are not
//   printed.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "mbus/meter_slots.h"

namespace kv::fuzz::reference {

// The scaled values are double products stored as float. Evaluated in the
// x87's extended precision they would round twice, and this oracle would
// then disagree with the decoder, which is built for SSE2 arithmetic on
// 32-bit x86 (mbus/CMakeLists.txt); build its users the same way.
static_assert(FLT_EVAL_METHOD == 0, "the reference decoder needs double arithmetic: -msse2 -mfpmath=sse on x86");

// What the frame check finds from the telegram start on.
struct LongFrame {
  bool complete = false;  // 68 L L 68 and L + 6 bytes from the telegram start on
  bool verified = false;  // complete, with the right checksum and stop byte
  std::size_t start = 0;  // the telegram start: the first 0x68 in front of the first zero byte
  std::size_t length = 0;  // L, when complete
  // Verified, an RSP_UD, and a layout of variable data that is decoded, with
  // its whole header.
  bool decodable = false;
  std::size_t recordsAt = 0;  // the first record's position, when decodable
  // The fixed data header's identification number, when decodable with
  // CI 0x72.
  std::optional<std::uint32_t> identification;

  std::size_t DataEnd() const { return start + 4 + length; }
  std::size_t End() const { return start + length + 6; }
};

// The EN 13757-2 checksum: the sum of C, A, CI and the data, modulo 256.
inline std::uint8_t FrameChecksum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint8_t>(sum % 256);
}

inline LongFrame FindLongFrame(std::span<const std::uint8_t> reply) {
  LongFrame frame;
  std::size_t at = 0;
  while (at < reply.size() && reply[at] != 0x68) {
    if (reply[at] == 0x00) return frame;
    ++at;
  }
  if (at == reply.size()) return frame;
  frame.start = at;

  const std::span<const std::uint8_t> bytes = reply.subspan(at);
  if (bytes.size() < 4 || bytes[1] != bytes[2] || bytes[3] != 0x68) return frame;
  const std::size_t length = bytes[1];
  if (bytes.size() < length + 6) return frame;
  frame.complete = true;
  frame.length = length;

  if (FrameChecksum(bytes.subspan(4, length)) != bytes[4 + length] || bytes[5 + length] != 0x16) return frame;
  frame.verified = true;

  // C at 4, A at 5, CI at 6: a frame with L below 3 has not all of them.
  if (length < 3) return frame;
  const std::uint8_t c = bytes[4];
  if (c != 0x08 && c != 0x18 && c != 0x28 && c != 0x38) return frame;
  std::size_t headerBytes = 0;
  if (bytes[6] == 0x72) {
    headerBytes = 12;
  } else if (bytes[6] == 0x7A) {
    headerBytes = 4;
  } else if (bytes[6] != 0x78) {
    return frame;
  }
  if (length < 3 + headerBytes) return frame;
  frame.decodable = true;
  frame.recordsAt = at + 7 + headerBytes;
  // The identification number, least significant byte first, at 7 to 10.
  if (bytes[6] == 0x72) {
    frame.identification = std::uint32_t{bytes[7]} + (std::uint32_t{bytes[8]} << 8) +
                           (std::uint32_t{bytes[9]} << 16) + (std::uint32_t{bytes[10]} << 24);
  }
  return frame;
}

// Gives a complete frame at the telegram start the checksum and stop byte
// that make it verified, for tests and fuzz inputs whose records were changed.
inline void SetChecksumAndStopByte(std::span<std::uint8_t> reply) {
  const LongFrame frame = FindLongFrame(reply);
  if (!frame.complete) return;
  reply[frame.DataEnd()] = FrameChecksum(reply.subspan(frame.start + 4, frame.length));
  reply[frame.DataEnd() + 1] = 0x16;
}

enum class Encoding { kBcd6, kBcd8, kBcd12, kInteger16, kInteger8, kDate, kDateTime };

inline std::size_t ValueBytes(Encoding encoding) {
  switch (encoding) {
    case Encoding::kBcd6: return 3;
    case Encoding::kBcd8: return 4;
    case Encoding::kBcd12: return 6;
    case Encoding::kInteger16: return 2;
    case Encoding::kInteger8: return 1;
    case Encoding::kDate: return 2;
    case Encoding::kDateTime: return 4;
  }
  return 0;
}

enum class Rule { kIdentification, kEnergy, kVolume, kPower, kFlow, kTemperature, kInteger, kText };

struct Row {
  std::vector<std::uint8_t> pattern;
  int vifAt;  // from the match; -1: the row reads no VIF
  std::size_t valueAt;
  Encoding encoding;
  Rule rule;
  std::size_t slot;
  std::size_t step;
};

// The 32 searches, in the order of the records in the meter's reply:
// pattern, VIF at, value at (from the match), encoding, rule, slot, step.
inline const std::vector<Row>& Rows() {
  using E = Encoding;
  using R = Rule;
  static const std::vector<Row> rows = {
      {{0x0B, 0x79}, -1, 2, E::kBcd6, R::kIdentification, 0, 5},    // enhanced identification
      {{0x0E}, 1, 2, E::kBcd12, R::kEnergy, 1, 8},                  // energy
      {{0x4E}, 1, 2, E::kBcd12, R::kEnergy, 2, 8},                  // energy, storage 1
      {{0x0E}, 1, 2, E::kBcd12, R::kVolume, 3, 8},                  // volume
      {{0x4E}, 1, 2, E::kBcd12, R::kVolume, 4, 8},                  // volume, storage 1
      {{0x8E}, 2, 3, E::kBcd12, R::kVolume, 5, 9},                  // volume, one DIFE
      {{0x02, 0x59}, -1, 2, E::kInteger16, R::kTemperature, 6, 4},  // flow temperature
      {{0x02, 0x5D}, -1, 2, E::kInteger16, R::kTemperature, 7, 4},  // return temperature
      {{0x02, 0x61}, -1, 2, E::kInteger16, R::kTemperature, 8, 4},  // temperature difference
      {{0x0B}, 1, 2, E::kBcd6, R::kFlow, 9, 5},                     // volume flow
      {{0x0C}, 1, 2, E::kBcd8, R::kPower, 10, 6},                   // power
      {{0x82, 0x04, 0x6C}, -1, 3, E::kDate, R::kText, 0, 5},        // date, storage 8
      {{0x8C, 0x04}, 2, 3, E::kBcd8, R::kEnergy, 11, 7},            // energy, storage 8
      {{0xCC, 0x04}, 2, 3, E::kBcd8, R::kEnergy, 12, 7},            // energy, storage 9
      {{0x8C, 0x04}, 2, 3, E::kBcd8, R::kVolume, 13, 7},            // volume, storage 8
      {{0xCC, 0x04}, 2, 3, E::kBcd8, R::kVolume, 14, 7},            // volume, storage 9
      {{0x8C, 0x05}, 2, 3, E::kBcd8, R::kVolume, 15, 7},            // volume, storage 10
      {{0x4B}, 1, 2, E::kBcd6, R::kPower, 16, 5},                   // power, storage 1
      {{0x44, 0x6D}, -1, 2, E::kDateTime, R::kText, 1, 6},          // date and time, storage 1
      {{0x8B, 0x01}, 2, 3, E::kBcd6, R::kPower, 17, 6},             // power, storage 2
      {{0x84, 0x01, 0x6D}, -1, 3, E::kDateTime, R::kText, 2, 7},    // date and time, storage 2
      {{0x9B, 0x01}, 2, 3, E::kBcd6, R::kPower, 18, 6},             // maximum power, storage 2
      {{0x94, 0x01, 0x6D}, -1, 3, E::kDateTime, R::kText, 3, 7},    // time of the maximum
      {{0x04, 0x6D}, -1, 2, E::kDateTime, R::kText, 4, 6},          // date and time
      {{0x0B, 0x26}, -1, 2, E::kBcd6, R::kInteger, 19, 5},          // operating time
      {{0x01, 0x7A}, -1, 2, E::kInteger8, R::kInteger, 20, 3},      // bus address
      {{0x0B, 0xFD, 0x17}, -1, 3, E::kBcd6, R::kInteger, 21, 6},    // error flags
      {{0x8B, 0x0C, 0x26}, -1, 3, E::kBcd6, R::kInteger, 22, 6},    // operating time, storage 24
      {{0x84, 0x0C, 0x6D}, -1, 3, E::kDateTime, R::kText, 5, 7},    // date and time, storage 24
      {{0x82, 0x08, 0x6C}, -1, 3, E::kDate, R::kText, 6, 5},        // date, storage 16
      {{0xC2, 0x08, 0x6C}, -1, 3, E::kDate, R::kText, 7, 5},        // date, storage 17
      {{0x0C, 0xFD, 0x1B}, -1, 3, E::kBcd8, R::kInteger, 23, 0},    // digital input
  };
  return rows;
}

// An EN 13757-3 type A field: two digits a byte, least significant byte
// first, the low nibble the lower digit. A most significant digit F is the
// minus sign; any other digit above 9 makes the field unreadable.
inline std::optional<std::int64_t> ReadBcd(std::span<const std::uint8_t> bytes) {
  std::vector<int> digits;  // most significant first
  for (std::size_t i = bytes.size(); i-- > 0;) {
    digits.push_back(bytes[i] >> 4);
    digits.push_back(bytes[i] & 0x0F);
  }
  const bool negative = digits[0] == 0xF;
  if (negative) digits[0] = 0;
  std::int64_t magnitude = 0;
  for (int digit : digits) {
    if (digit > 9) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? -magnitude : magnitude;
}

struct Scaling {
  int exponent;
  std::int32_t unitFactor;
};

// The VIF as a whole unsigned byte, no bit of it masked.
inline Scaling ScalingFor(Rule rule, int vif) {
  switch (rule) {
    case Rule::kEnergy:
      if (vif < 6) return {vif - 3, 1};
      return {vif - 6, 1000};
    case Rule::kVolume:
      if (vif < 19) return {vif - 16, 1};
      if (vif < 22) return {vif - 19, 1000};
      return {vif - 22, 1000000};
    case Rule::kPower:
      if (vif < 46) return {vif - 43, 1};
      return {vif - 46, 1000};
    case Rule::kFlow:
      if (vif < 60) return {vif - 59, 1};
      return {vif - 62, 1000};
    default:
      return {0, 1};
  }
}

// The double nearest to 10^k. strtod rounds a decimal text correctly on
// every C library this is built with; pow does not (10^23 and 10^210 with
// glibc, 10^126 with the mingw runtime are a unit in the last place off).
inline double Pow10(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", k);
  return std::strtod(text, nullptr);
}

// Each field printed with "%02d" at its fixed position 0, 3, 6, 9, 12, and
// each separator appended to the end of the text so far.
inline void PrintDateFields(const int* fields, std::size_t count, char (&text)[kDateTextSize]) {
  static const char* const kSeparators[] = {"-", "-", " ", ":"};
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(text + 3 * i, kDateTextSize - 3 * i, "%02d", fields[i]);
    if (i + 1 < count) std::strcat(text, kSeparators[i]);
  }
}

// Type G (date) in p0 p1; type F (date and time) in p0 p1 p2 p3 with the
// minute in the low six bits of p0, the hour in the low five bits of p1 and
// the date in p2 p3.
inline void FormatDate(std::span<const std::uint8_t> value, bool withTime, char (&text)[kDateTextSize]) {
  const std::uint8_t low = withTime ? value[2] : value[0];
  const std::uint8_t high = withTime ? value[3] : value[1];
  const int year = (low >> 5) + (high >> 4) * 8;
  const int month = high & 0x0F;
  const int day = low & 0x1F;
  if (withTime) {
    const int fields[] = {year, month, day, value[1] & 0x1F, value[0] & 0x3F};
    PrintDateFields(fields, 5, text);
  } else {
    const int fields[] = {year, month, day};
    PrintDateFields(fields, 3, text);
  }
}

inline void StoreRecord(const Row& row, std::span<const std::uint8_t> record, MeterSlots& slots) {
  const std::span<const std::uint8_t> value = record.subspan(row.valueAt, ValueBytes(row.encoding));
  const std::size_t n = row.slot;
  if (row.rule == Rule::kText) {
    FormatDate(value, row.encoding == Encoding::kDateTime, slots.dateTexts[n]);
    slots.dateFreshFlags[n] = 1;
    return;
  }

  std::int64_t number = 0;
  if (row.encoding == Encoding::kInteger16) {
    number = static_cast<std::int16_t>(static_cast<std::uint16_t>(value[0] + value[1] * 256));
  } else if (row.encoding == Encoding::kInteger8) {
    number = value[0];
  } else {
    const std::optional<std::int64_t> bcd = ReadBcd(value);
    if (!bcd) return;
    number = *bcd;
  }

  switch (row.rule) {
    case Rule::kIdentification:
      slots.intValues[n] = static_cast<std::int32_t>(number);
      slots.unitFactors[n] = 1;
      break;
    case Rule::kInteger:
      slots.intValues[n] = static_cast<std::int32_t>(number);
      break;
    case Rule::kTemperature:
      // 0.01 as the float constant, multiplied in double.
      slots.floatValues[n] = static_cast<float>(static_cast<double>(number) * static_cast<double>(0.01f));
      slots.unitFactors[n] = 1;
      break;
    default: {
      const Scaling scaling = ScalingFor(row.rule, record[static_cast<std::size_t>(row.vifAt)]);
      const float scaled = static_cast<float>(static_cast<double>(number) * Pow10(scaling.exponent));
      if (!std::isfinite(scaled)) return;
      slots.floatValues[n] = scaled;
      slots.unitFactors[n] = scaling.unitFactor;
      break;
    }
  }
  slots.freshFlags[n] = 1;
}

// DecodeTelegram's answer for `reply`, and what it does to `slots`.
inline int DecodeTelegram(std::span<const std::uint8_t> reply, MeterSlots& slots,
                          std::optional<std::uint32_t> selected = std::nullopt) {
  const LongFrame frame = FindLongFrame(reply);
  if (!frame.decodable) return 0;
  if (selected && frame.identification && *frame.identification != *selected) return 0;

  const std::size_t dataEnd = frame.DataEnd();
  std::size_t cursor = frame.recordsAt;
  for (const Row& row : Rows()) {
    // The window: from the cursor to the first zero byte at or behind it,
    // and never past the frame's data.
    std::size_t windowEnd = cursor;
    while (windowEnd < dataEnd && reply[windowEnd] != 0x00) ++windowEnd;

    std::optional<std::size_t> match;
    for (std::size_t at = cursor; at + row.pattern.size() <= windowEnd; ++at) {
      if (std::equal(row.pattern.begin(), row.pattern.end(), reply.begin() + static_cast<std::ptrdiff_t>(at))) {
        match = at;
        break;
      }
    }
    if (!match) continue;
    const std::size_t recordSize = row.valueAt + ValueBytes(row.encoding);
    if (*match + recordSize > dataEnd) continue;  // cut by the end of the data: not there

    StoreRecord(row, reply.subspan(*match, recordSize), slots);
    cursor += row.step;
  }
  return 1;
}

}  // namespace kv::fuzz::reference
