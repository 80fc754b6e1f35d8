#include "mbus/date_format.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace kv {
namespace {

constexpr char kFill = '\x5A';

// Prints the fields with "%02d" at their fixed positions and appends each
// separator at the end of the text, the way the host has always seen them.
void ReferenceText(const unsigned* fields, std::size_t count, char* text) {
  static const char* const kSeparators[] = {"-", "-", " ", ":"};
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(text + 3 * i, kDateTextSize - 3 * i, "%02d", static_cast<int>(fields[i]));
    if (i + 1 < count) std::strcat(text, kSeparators[i]);
  }
}

// Type G in d0 d1, type F in minute hour d0 d1.
void ReferenceFormat(const std::uint8_t* bytes, DateKind kind, char* text) {
  const std::uint8_t* date = kind == DateKind::kDate ? bytes : bytes + 2;
  const unsigned fields[5] = {static_cast<unsigned>(((date[0] & 0xE0) >> 5) | ((date[1] & 0xF0) >> 1)),
                              static_cast<unsigned>(date[1] & 0x0F), static_cast<unsigned>(date[0] & 0x1F),
                              static_cast<unsigned>(bytes[1] & 0x1F), static_cast<unsigned>(bytes[0] & 0x3F)};
  ReferenceText(fields, kind == DateKind::kDate ? 3 : 5, text);
}

// Compares all 36 bytes, so bytes written behind the text would show.
void ExpectSameAsReference(const std::uint8_t* bytes, DateKind kind) {
  char expected[kDateTextSize];
  char actual[kDateTextSize];
  std::memset(expected, kFill, sizeof expected);
  std::memset(actual, kFill, sizeof actual);
  ReferenceFormat(bytes, kind, expected);
  FormatDate({bytes, DateValueSize(kind)}, kind, actual);
  if (std::memcmp(expected, actual, kDateTextSize) != 0) {
    ADD_FAILURE() << "bytes " << std::hex << +bytes[0] << " " << +bytes[1] << " " << +bytes[2] << " " << +bytes[3]
                  << ": expected \"" << expected << "\", got \"" << actual << "\"";
  }
}

TEST(FormatDate, DateMatchesThePrintedFieldsForEveryValue) {
  // The two bytes hold year, month and day in disjoint bits: every byte pair
  // is every field combination.
  for (unsigned word = 0; word <= 0xFFFF; ++word) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 0, 0};
    ExpectSameAsReference(bytes, DateKind::kDate);
    if (HasFailure()) return;
  }
}

TEST(FormatDate, DateAndTimeMatchesThePrintedFieldsForEveryValue) {
  const unsigned someDates[] = {0x0000, 0x1C3F, 0xFCFF, 0xC080, 0x2CE1};
  const unsigned someTimes[] = {0x0000, 0x173B, 0xFFFF, 0x97BB, 0x1F3F};
  for (unsigned date = 0; date <= 0xFFFF; ++date) {
    for (unsigned time : someTimes) {
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(time), static_cast<std::uint8_t>(time >> 8),
                                     static_cast<std::uint8_t>(date), static_cast<std::uint8_t>(date >> 8)};
      ExpectSameAsReference(bytes, DateKind::kDateTime);
    }
    if (HasFailure()) return;
  }
  for (unsigned time = 0; time <= 0xFFFF; ++time) {
    for (unsigned date : someDates) {
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(time), static_cast<std::uint8_t>(time >> 8),
                                     static_cast<std::uint8_t>(date), static_cast<std::uint8_t>(date >> 8)};
      ExpectSameAsReference(bytes, DateKind::kDateTime);
    }
    if (HasFailure()) return;
  }
}

struct DateCase {
  std::uint8_t bytes[4];
  DateKind kind;
  const char* text;
};

TEST(FormatDate, Texts) {
  const DateCase cases[] = {
      {{0x3F, 0x1C}, DateKind::kDate, "09-12-31"},
      {{0x00, 0x00}, DateKind::kDate, "00-00-00"},
      {{0x3B, 0x17, 0x3F, 0x1C}, DateKind::kDateTime, "09-12-31 23:59"},
      // Invalid-time and summer-time flags above the minute and the hour.
      {{0xBB, 0x97, 0x3F, 0x1C}, DateKind::kDateTime, "09-12-31 23:59"},
      {{0xFF, 0xFF, 0x3F, 0x1C}, DateKind::kDateTime, "09-12-31 31:63"},
      // A three-digit year pushes the month over the first separator.
      {{0xFF, 0xFC}, DateKind::kDate, "12712-31"},
      {{0x04, 0x03, 0x82, 0xC1}, DateKind::kDateTime, "10001-02 03:04"},
  };
  for (const DateCase& c : cases) {
    char text[kDateTextSize];
    std::memset(text, kFill, sizeof text);
    FormatDate({c.bytes, DateValueSize(c.kind)}, c.kind, text);
    EXPECT_STREQ(text, c.text);
    const std::size_t length = std::strlen(c.text);
    EXPECT_EQ(text[length + 1], kFill) << c.text << ": a byte behind the terminator was written";
  }
}

}  // namespace
}  // namespace kv
