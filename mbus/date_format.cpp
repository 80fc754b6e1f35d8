#include "mbus/date_format.h"

namespace kv {

namespace {

// Writes `number` (below 1000) as "%02d" does, without the terminator, and
// returns the position behind it.
char* PutTwoDigitField(char* out, unsigned number) {
  if (number >= 100) {
    *out++ = static_cast<char>('0' + number / 100);
    number %= 100;
  }
  *out++ = static_cast<char>('0' + number / 10);
  *out++ = static_cast<char>('0' + number % 10);
  return out;
}

}  // namespace

void FormatDate(std::span<const std::uint8_t> value, DateKind kind, char (&text)[kDateTextSize]) {
  // Type G date in bytes d0 d1: day in d0 bits 0-4, month in d1 bits 0-3,
  // year in d0 bits 5-7 (low) and d1 bits 4-7 (high). Type F puts the minute
  // and the hour before the same two date bytes.
  const std::size_t dateAt = kind == DateKind::kDate ? 0 : 2;
  const unsigned d0 = value[dateAt];
  const unsigned d1 = value[dateAt + 1];
  unsigned fields[5] = {((d0 & 0xE0) >> 5) | ((d1 & 0xF0) >> 1), d1 & 0x0F, d0 & 0x1F, 0, 0};
  std::size_t fieldCount = 3;
  if (kind == DateKind::kDateTime) {
    fields[3] = value[1] & 0x1F;
    fields[4] = value[0] & 0x3F;
    fieldCount = 5;
  }

  static constexpr char kSeparators[4] = {'-', '-', ' ', ':'};
  char* end = text;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    end = PutTwoDigitField(text + 3 * i, fields[i]);
    if (i + 1 < fieldCount) *end++ = kSeparators[i];
  }
  *end = '\0';
}

}  // namespace kv
