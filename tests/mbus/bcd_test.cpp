#include "mbus/bcd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace kv {
namespace {

constexpr std::int32_t kUntouched = -777;

// The reading that BcdToBinary stands for: print "%x", scan "%d".
bool ReferenceBcdToBinary(std::uint32_t value, std::int32_t& result) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  int number = 0;
  if (std::sscanf(text, "%d", &number) != 1) return false;
  result = number;
  return true;
}

void ExpectSameAsPrintAndScan(std::uint32_t value) {
  std::int32_t expected = kUntouched;
  std::int32_t actual = kUntouched;
  const bool expectedRead = ReferenceBcdToBinary(value, expected);
  const bool actualRead = BcdToBinary(value, actual);
  if (expectedRead != actualRead || expected != actual) {
    ADD_FAILURE() << std::hex << "0x" << value << std::dec << ": expected " << expectedRead << "/" << expected
                  << ", got " << actualRead << "/" << actual;
  }
}

TEST(BcdToBinary, MatchesPrintAndScanForEverySixDigitPattern) {
  for (std::uint32_t value = 0; value <= 0xFFFFFF; ++value) {
    ExpectSameAsPrintAndScan(value);
    if (HasFailure()) return;  // one report is enough
  }
}

TEST(BcdToBinary, MatchesPrintAndScanForEightDigitPatterns) {
  // Every top byte, with lower digits spread over the whole range.
  std::uint32_t lower = 0x1234567;
  for (std::uint32_t top = 0; top <= 0xFF; ++top) {
    for (int i = 0; i < 512; ++i) {
      lower = lower * 1664525u + 1013904223u;
      ExpectSameAsPrintAndScan((top << 24) | (lower >> 8));
    }
    ExpectSameAsPrintAndScan((top << 24) | 0x999999);
    ExpectSameAsPrintAndScan(top << 24);
    if (HasFailure()) return;
  }
}

TEST(BcdToBinary, ReadsDecimalDigitsUpToTheFirstOneAboveNine) {
  std::int32_t result = kUntouched;
  EXPECT_TRUE(BcdToBinary(0x123456, result));
  EXPECT_EQ(result, 123456);
  EXPECT_TRUE(BcdToBinary(0x12A456, result));
  EXPECT_EQ(result, 12);
  EXPECT_TRUE(BcdToBinary(0, result));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(BcdToBinary(0x99999999, result));
  EXPECT_EQ(result, 99999999);
  result = kUntouched;
  EXPECT_FALSE(BcdToBinary(0xF12345, result));
  EXPECT_EQ(result, kUntouched);
}

// EN 13757-3 reading of a field, from its digits as text.
bool ReferenceField(std::uint64_t raw, unsigned digitCount, std::int64_t& result) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(digitCount), static_cast<unsigned long long>(raw));
  const bool negative = text[0] == 'f';
  const char* digits = negative ? text + 1 : text;
  if (std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
  const std::int64_t magnitude = *digits ? std::strtoll(digits, nullptr, 10) : 0;
  result = negative ? -magnitude : magnitude;
  return true;
}

TEST(ReadBcdField, MatchesTheDigitReadingForEverySixDigitPattern) {
  for (std::uint64_t raw = 0; raw <= 0xFFFFFF; ++raw) {
    std::int64_t expected = kUntouched;
    std::int64_t actual = kUntouched;
    const bool expectedRead = ReferenceField(raw, 6, expected);
    const bool actualRead = ReadBcdField(raw, 6, actual);
    if (expectedRead != actualRead || expected != actual) {
      ADD_FAILURE() << std::hex << "0x" << raw << std::dec << ": expected " << expectedRead << "/" << expected
                    << ", got " << actualRead << "/" << actual;
      return;
    }
  }
}

struct FieldCase {
  std::uint64_t raw;
  unsigned digitCount;
  bool read;
  std::int64_t value;
};

TEST(ReadBcdField, SignDigitAndInvalidDigits) {
  const FieldCase cases[] = {
      {0x123456, 6, true, 123456},
      {0xF12345, 6, true, -12345},      // sign digit F
      {0xF00000, 6, true, 0},           // minus zero is zero
      {0x0F1234, 6, false, 0},          // F below the top digit
      {0x12A456, 6, false, 0},          // no truncation at the first bad digit
      {0xFA0000, 6, false, 0},          // sign with a bad magnitude digit
      {0x99999999, 8, true, 99999999},
      {0xF9999999, 8, true, -9999999},
      {0x1234567B, 8, false, 0},
      {0x123456, 8, true, 123456},      // leading zero digits
      {0x000123456789, 12, true, 123456789},
      {0x999999999999, 12, true, 999999999999},
      {0xF00000123456, 12, true, -123456},  // the sign is the top digit of the high half
      {0xF99999999999, 12, true, -99999999999},
      {0x000001F23456, 12, false, 0},   // F as top digit of the low half
      {0x00000012345A, 12, false, 0},
      {0xF0A000000000, 12, false, 0},
      {0xAB123456, 6, true, 123456},    // digits above the field are ignored
  };
  for (const FieldCase& c : cases) {
    std::int64_t result = kUntouched;
    EXPECT_EQ(ReadBcdField(c.raw, c.digitCount, result), c.read) << std::hex << c.raw;
    EXPECT_EQ(result, c.read ? c.value : kUntouched) << std::hex << c.raw;
  }
}

}  // namespace
}  // namespace kv
