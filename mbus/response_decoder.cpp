#include "mbus/response_decoder.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "mbus/bcd.h"
#include "mbus/date_format.h"
#include "mbus/reply_frame.h"

namespace kv {

namespace {

enum class Encoding : std::uint8_t { kBcd6, kBcd8, kBcd12, kInt16, kUInt8, kDate, kDateTime };

constexpr std::size_t ValueSize(Encoding encoding) {
  switch (encoding) {
    case Encoding::kBcd6: return 3;
    case Encoding::kBcd8: return 4;
    case Encoding::kBcd12: return 6;
    case Encoding::kInt16: return 2;
    case Encoding::kUInt8: return 1;
    case Encoding::kDate: return 2;
    case Encoding::kDateTime: return 4;
  }
  return 0;
}

// What a found record's value becomes.
enum class Target : std::uint8_t {
  kEnergy,          // floatValues, scaled by the VIF: Wh or kWh
  kVolume,          // floatValues, scaled by the VIF: mL, L or m³
  kPower,           // floatValues, scaled by the VIF: W or kW
  kFlow,            // floatValues, scaled by the VIF: L/h or m³/h
  kTemperature,     // floatValues, the signed value × 0.01
  kIdentification,  // intValues with the unit factor 1
  kInteger,         // intValues, no unit factor
  kText,            // dateTexts
};

struct PatternRow {
  std::uint8_t pattern[3];
  std::uint8_t patternLength;  // 1: a lone DIF, searched as a single byte
  std::uint8_t vifOffset;      // from the match; 0: the row reads no VIF
  std::uint8_t valueOffset;    // from the match
  Encoding encoding;
  Target target;
  std::uint8_t slot;  // index into the target's array
  std::uint8_t step;  // cursor advance when found: the expected record's length
};

using E = Encoding;
using T = Target;

// In the order of the records in the meter's reply.
constexpr PatternRow kPatternRows[] = {
    {{0x0B, 0x79}, 2, 0, 2, E::kBcd6, T::kIdentification, 0, 5},  // enhanced identification
    {{0x0E}, 1, 1, 2, E::kBcd12, T::kEnergy, 1, 8},                // energy, storage 0
    {{0x4E}, 1, 1, 2, E::kBcd12, T::kEnergy, 2, 8},                // energy, storage 1
    {{0x0E}, 1, 1, 2, E::kBcd12, T::kVolume, 3, 8},                // volume, storage 0
    {{0x4E}, 1, 1, 2, E::kBcd12, T::kVolume, 4, 8},                // volume, storage 1
    {{0x8E}, 1, 2, 3, E::kBcd12, T::kVolume, 5, 9},                // volume, one DIFE
    {{0x02, 0x59}, 2, 0, 2, E::kInt16, T::kTemperature, 6, 4},     // flow temperature
    {{0x02, 0x5D}, 2, 0, 2, E::kInt16, T::kTemperature, 7, 4},     // return temperature
    {{0x02, 0x61}, 2, 0, 2, E::kInt16, T::kTemperature, 8, 4},     // temperature difference
    {{0x0B}, 1, 1, 2, E::kBcd6, T::kFlow, 9, 5},                   // volume flow
    {{0x0C}, 1, 1, 2, E::kBcd8, T::kPower, 10, 6},                 // power
    {{0x82, 0x04, 0x6C}, 3, 0, 3, E::kDate, T::kText, 0, 5},       // date, storage 8
    {{0x8C, 0x04}, 2, 2, 3, E::kBcd8, T::kEnergy, 11, 7},          // energy, storage 8
    {{0xCC, 0x04}, 2, 2, 3, E::kBcd8, T::kEnergy, 12, 7},          // energy, storage 9
    {{0x8C, 0x04}, 2, 2, 3, E::kBcd8, T::kVolume, 13, 7},          // volume, storage 8
    {{0xCC, 0x04}, 2, 2, 3, E::kBcd8, T::kVolume, 14, 7},          // volume, storage 9
    {{0x8C, 0x05}, 2, 2, 3, E::kBcd8, T::kVolume, 15, 7},          // volume, storage 10
    {{0x4B}, 1, 1, 2, E::kBcd6, T::kPower, 16, 5},                 // power, storage 1
    {{0x44, 0x6D}, 2, 0, 2, E::kDateTime, T::kText, 1, 6},         // date and time, storage 1
    {{0x8B, 0x01}, 2, 2, 3, E::kBcd6, T::kPower, 17, 6},           // power, storage 2
    {{0x84, 0x01, 0x6D}, 3, 0, 3, E::kDateTime, T::kText, 2, 7},   // date and time, storage 2
    {{0x9B, 0x01}, 2, 2, 3, E::kBcd6, T::kPower, 18, 6},           // maximum power, storage 2
    {{0x94, 0x01, 0x6D}, 3, 0, 3, E::kDateTime, T::kText, 3, 7},   // time of the maximum
    {{0x04, 0x6D}, 2, 0, 2, E::kDateTime, T::kText, 4, 6},         // date and time, storage 0
    {{0x0B, 0x26}, 2, 0, 2, E::kBcd6, T::kInteger, 19, 5},         // operating time, hours
    {{0x01, 0x7A}, 2, 0, 2, E::kUInt8, T::kInteger, 20, 3},        // bus address
    {{0x0B, 0xFD, 0x17}, 3, 0, 3, E::kBcd6, T::kInteger, 21, 6},   // error flags
    {{0x8B, 0x0C, 0x26}, 3, 0, 3, E::kBcd6, T::kInteger, 22, 6},   // operating time, storage 24
    {{0x84, 0x0C, 0x6D}, 3, 0, 3, E::kDateTime, T::kText, 5, 7},   // date and time, storage 24
    {{0x82, 0x08, 0x6C}, 3, 0, 3, E::kDate, T::kText, 6, 5},       // date, storage 16
    {{0xC2, 0x08, 0x6C}, 3, 0, 3, E::kDate, T::kText, 7, 5},       // date, storage 17
    {{0x0C, 0xFD, 0x1B}, 3, 0, 3, E::kBcd8, T::kInteger, 23, 0},   // digital input; last row
};

constexpr bool RowsAreConsistent() {
  for (const PatternRow& row : kPatternRows) {
    if (row.patternLength < 1 || row.patternLength > 3) return false;
    // A pattern found at the cursor then lies inside the window.
    for (std::size_t i = 0; i < row.patternLength; ++i) {
      if (row.pattern[i] == 0) return false;
    }
    // The value bound then covers the VIF as well.
    if (row.vifOffset >= row.valueOffset || row.valueOffset < row.patternLength) return false;
    const bool scaled = row.target == T::kEnergy || row.target == T::kVolume ||
                        row.target == T::kPower || row.target == T::kFlow;
    if (scaled != (row.vifOffset != 0)) return false;
    const bool text = row.encoding == E::kDate || row.encoding == E::kDateTime;
    if (text != (row.target == T::kText)) return false;
    if (row.slot >= (text ? kDateRegisterCount : kValueRegisterCount)) return false;
  }
  return true;
}
static_assert(std::size(kPatternRows) == kPatternRowCount);
static_assert(RowsAreConsistent());

// 10 to the power k for every exponent the scaling rules can give (an 8-bit
// VIF minus 3 to 62), each the double nearest to the exact power.
constexpr int kPow10Min = -59;
constexpr double kPow10[] = {
    1e-59, 1e-58, 1e-57, 1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51, 1e-50,
    1e-49, 1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40,
    1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30,
    1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20,
    1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
    1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
    1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20,
    1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30,
    1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40,
    1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50,
    1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59, 1e60,
    1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70,
    1e71, 1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79, 1e80,
    1e81, 1e82, 1e83, 1e84, 1e85, 1e86, 1e87, 1e88, 1e89, 1e90,
    1e91, 1e92, 1e93, 1e94, 1e95, 1e96, 1e97, 1e98, 1e99, 1e100,
    1e101, 1e102, 1e103, 1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110,
    1e111, 1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119, 1e120,
    1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129, 1e130,
    1e131, 1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139, 1e140,
    1e141, 1e142, 1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150,
    1e151, 1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159, 1e160,
    1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168, 1e169, 1e170,
    1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179, 1e180,
    1e181, 1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190,
    1e191, 1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199, 1e200,
    1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207, 1e208, 1e209, 1e210,
    1e211, 1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219, 1e220,
    1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230,
    1e231, 1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239, 1e240,
    1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247, 1e248, 1e249,
};
static_assert(std::size(kPow10) == 249 - kPow10Min + 1);

struct Scale {
  int exponent;
  std::int32_t unitFactor;
};

// The VIF is compared as a whole unsigned byte: a VIF outside the range a
// rule was made for still takes that rule's branch for its number.
constexpr Scale ScaleFor(Target target, unsigned vif) {
  const int v = static_cast<int>(vif);
  switch (target) {
    case T::kEnergy: return v < 6 ? Scale{v - 3, 1} : Scale{v - 6, 1000};
    case T::kVolume:
      if (v < 19) return {v - 16, 1};
      return v < 22 ? Scale{v - 19, 1000} : Scale{v - 22, 1000000};
    case T::kPower: return v < 46 ? Scale{v - 43, 1} : Scale{v - 46, 1000};
    case T::kFlow: return v < 60 ? Scale{v - 59, 1} : Scale{v - 62, 1000};
    default: return {0, 1};
  }
}

// Little-endian value bytes as one number (the host is little-endian too).
std::uint64_t Load16(const std::uint8_t* bytes) {
  std::uint16_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
std::uint64_t Load32(const std::uint8_t* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Decodes the record found at `match` (its value bytes lie inside the
// frame's data) into its slot. A BCD field with a digit above 9 other than a
// leading sign digit F gives no number and leaves the slot as it was, and so
// does a scaled value that is not finite: then it returns false. Inlined
// into both decoding passes, as it was into the one the driver has.
[[gnu::always_inline]] inline bool StoreRecord(const PatternRow& row, const std::uint8_t* match, MeterSlots& slots) {
  const std::uint8_t* value = match + row.valueOffset;
  std::int64_t number = 0;
  switch (row.encoding) {
    case E::kBcd6:
      if (!ReadBcdField(Load16(value) | std::uint64_t{value[2]} << 16, 6, number)) return false;
      break;
    case E::kBcd8:
      if (!ReadBcdField(Load32(value), 8, number)) return false;
      break;
    case E::kBcd12:
      if (!ReadBcdField(Load32(value) | Load16(value + 4) << 32, 12, number)) return false;
      break;
    case E::kInt16:
      number = static_cast<std::int16_t>(Load16(value));
      break;
    case E::kUInt8:
      number = value[0];
      break;
    case E::kDate:
    case E::kDateTime:
      FormatDate({value, ValueSize(row.encoding)}, row.encoding == E::kDate ? DateKind::kDate : DateKind::kDateTime,
                 slots.dateTexts[row.slot]);
      slots.dateFreshFlags[row.slot] = 1;
      return true;
  }

  const std::size_t n = row.slot;
  switch (row.target) {
    case T::kIdentification:
      slots.unitFactors[n] = 1;
      [[fallthrough]];
    case T::kInteger:
      slots.intValues[n] = static_cast<std::int32_t>(number);
      break;
    case T::kTemperature:
      // The factor is the float constant 0.01f, multiplied in double.
      slots.floatValues[n] = static_cast<float>(static_cast<double>(number) * static_cast<double>(0.01f));
      slots.unitFactors[n] = 1;
      break;
    default: {
      const Scale scale = ScaleFor(row.target, match[row.vifOffset]);
      const auto scaled =
          static_cast<float>(static_cast<double>(number) * kPow10[scale.exponent - kPow10Min]);
      // A VIF far outside its rule (a fabrication number taken for a power)
      // scales past what a float holds: that is no reading.
      if (!std::isfinite(scaled)) return false;
      slots.floatValues[n] = scaled;
      slots.unitFactors[n] = scale.unitFactor;
      break;
    }
  }
  slots.freshFlags[n] = 1;
  return true;
}

// What the search loop needs of each row, worked out once: the pattern as
// the first bytes of a little-endian 32-bit word (compared at the cursor
// with one load), and where the record's value ends, from the match.
struct RowProbe {
  std::uint32_t bytes;
  std::uint32_t mask;
  std::size_t valueEnd;
};

constexpr auto kRowProbes = [] {
  std::array<RowProbe, std::size(kPatternRows)> probes{};
  for (std::size_t r = 0; r < probes.size(); ++r) {
    const PatternRow& row = kPatternRows[r];
    for (std::size_t i = 0; i < row.patternLength; ++i) {
      probes[r].bytes |= std::uint32_t{row.pattern[i]} << (8 * i);
      probes[r].mask |= std::uint32_t{0xFF} << (8 * i);
    }
    probes[r].valueEnd = row.valueOffset + ValueSize(row.encoding);
  }
  return probes;
}();
static_assert(std::endian::native == std::endian::little);

bool PatternAt(const std::uint8_t* at, const PatternRow& row) {
  for (std::size_t i = 0; i < row.patternLength; ++i) {
    if (at[i] != row.pattern[i]) return false;
  }
  return true;
}

// Index of the first occurrence of the row's pattern lying wholly inside
// bytes[begin, end), or `end`.
std::size_t FindPattern(const std::uint8_t* bytes, std::size_t begin, std::size_t end, const PatternRow& row) {
  const std::size_t length = row.patternLength;
  while (end - begin >= length) {
    const void* first = std::memchr(bytes + begin, row.pattern[0], end - begin - length + 1);
    if (first == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - bytes);
    if (PatternAt(bytes + at, row)) return at;
    begin = at + 1;
  }
  return end;
}

// One decoding pass; with kNoteMatches, each record a row decodes is noted
// in `matches`. The driver's pass (false) is the loop without the notes.
template <bool kNoteMatches>
int DecodeReply(std::span<const std::uint8_t> reply, MeterSlots& slots,
                std::optional<std::uint32_t> selected, PatternMatches* matches) {
  if constexpr (kNoteMatches) matches->count = 0;
  const ReplyFrame frame = CheckReplyFrame(reply, selected);
  if (frame.fault != ReplyFault::kNone) return 0;
  // Records are searched in the frame's data only.
  const std::size_t end = frame.dataEnd;
  const std::uint8_t* bytes = reply.data();
  // The first record stands behind the header the CI field announces.
  std::size_t cursor = frame.recordsAt;
  // The window ends at the first zero byte at or behind the cursor. The
  // cursor only moves forward, so a zero found once stays the window's end
  // until the cursor passes it.
  std::size_t zeroFrom = end;
  std::size_t zeroAt = end;
  for (std::size_t r = 0; r < std::size(kPatternRows); ++r) {
    const PatternRow& row = kPatternRows[r];
    if (cursor >= end) break;  // every further window is empty
    // In a reply laid out as expected the record stands right at the
    // cursor. No pattern holds a zero byte, so a pattern found there lies
    // inside the window.
    bool atCursor;
    if (end - cursor >= sizeof(std::uint32_t)) {
      std::uint32_t word;
      std::memcpy(&word, bytes + cursor, sizeof word);
      atCursor = (word & kRowProbes[r].mask) == kRowProbes[r].bytes;
    } else {
      atCursor = end - cursor >= row.patternLength && PatternAt(bytes + cursor, row);
    }
    std::size_t match = cursor;
    if (!atCursor) {
      if (cursor < zeroFrom || cursor > zeroAt) {
        const void* zero = std::memchr(bytes + cursor, 0, end - cursor);
        zeroAt = zero == nullptr ? end : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
        zeroFrom = cursor;
      }
      match = FindPattern(bytes, cursor, zeroAt, row);
      if (match == zeroAt) continue;
    }
    // A record whose value would run past the frame's data is not there.
    if (end - match < kRowProbes[r].valueEnd) continue;
    const bool stored = StoreRecord(row, bytes + match, slots);
    if constexpr (kNoteMatches) {
      PatternMatch& entry = matches->rows[matches->count++];
      entry.position = match;
      entry.valueAt = match + row.valueOffset;
      entry.valueSize = static_cast<std::uint8_t>(ValueSize(row.encoding));
      entry.dateText = row.target == T::kText;
      entry.slot = row.slot;
      entry.stored = stored;
    }
    cursor += row.step;
  }
  return 1;
}

}  // namespace

int DecodeTelegram(std::span<const std::uint8_t> reply, MeterSlots& slots,
                   std::optional<std::uint32_t> selected) {
  return DecodeReply<false>(reply, slots, selected, nullptr);
}

int DecodeTelegram(std::span<const std::uint8_t> reply, MeterSlots& slots,
                   std::optional<std::uint32_t> selected, PatternMatches& matches) {
  return DecodeReply<true>(reply, slots, selected, &matches);
}

}  // namespace kv
