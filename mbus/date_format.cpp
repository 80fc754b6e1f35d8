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
  const bool withTime = kind == DateKind::kDateTime;
  const unsigned d0 = value[withTime ? 2 : 0];
  const unsigned d1 = value[withTime ? 3 : 1];
  const unsigned year = ((d0 & 0xE0) >> 5) | ((d1 & 0xF0) >> 1);

  // Each field at its fixed position, its separator behind whatever it wrote.
  char* end = PutTwoDigitField(text, year);
  *end++ = '-';
  end = PutTwoDigitField(text + 3, d1 & 0x0F);
  *end++ = '-';
  end = PutTwoDigitField(text + 6, d0 & 0x1F);
  if (withTime) {
    *end++ = ' ';
    end = PutTwoDigitField(text + 9, value[1] & 0x1F);
    *end++ = ':';
    end = PutTwoDigitField(text + 12, value[0] & 0x3F);
  }
  *end = '\0';
}

}  // namespace kv
