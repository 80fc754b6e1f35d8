/*
 * Pins how a meter's identity is encoded and matched: three manufacturer letters packed into 16
 * bits, a decimal identification turned into BCD, and the eight address bytes of a selection
 * compared with the meter's own. The selection cases build on the two encodings, since
 * identification and manufacturer are compared in their encoded form, low byte first. Each check
 * works on plain values, with no bus or telegram involved.
 */
#include "tools/simulator/meter_identity.h"

#include <gtest/gtest.h>

#include "simulator/hex_bytes.h"

namespace kv::sim {
namespace {

using test::Hex;

// A counts as 1 and Z as 26, the first letter in the highest five bits. KVD gives 11 * 1024 + 22 *
// 32 + 4 = 11972, or 0x2EC4, which the selection cases below write as C4 2E.
TEST(EncodeManufacturer, PacksThreeLettersFiveBitsEach) {
  EXPECT_EQ(EncodeManufacturer("AAA"), std::uint16_t{(1 << 10) | (1 << 5) | 1});
  EXPECT_EQ(EncodeManufacturer("ZZZ"), std::uint16_t{(26 << 10) | (26 << 5) | 26});
  EXPECT_EQ(EncodeManufacturer("KVD"), std::uint16_t{(11 << 10) | (22 << 5) | 4});
  // The characters @ and [ sit directly before A and after Z in ASCII, so they catch a range check
  // that is off by one at either end.
  for (const char* bad : {"kvd", "AB", "ABCD", "A1C", "A@C", "[AA"}) {
    EXPECT_EQ(EncodeManufacturer(bad), std::nullopt) << bad;
  }
}

TEST(DecimalToBcd, EachDecimalDigitBecomesANibble) {
  EXPECT_EQ(DecimalToBcd(12345678), 0x12345678u);
  EXPECT_EQ(DecimalToBcd(1234), 0x00001234u);
  EXPECT_EQ(DecimalToBcd(0), 0u);
  // The largest value that fits: eight digits fill all 32 bits.
  EXPECT_EQ(DecimalToBcd(99999999), 0x99999999u);
  EXPECT_EQ(DecimalToBcd(10203040), 0x10203040u);
}

struct SelectionCase {
  const char* name;
  const char* address;  // the 8 bytes behind CI 52
  bool matches;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {
 protected:
  // Identification 12345678, manufacturer KVD (2E C4), version 01, heat (04).
  MeterIdentity meter_;
};

TEST_P(Selection, MatchesOwnAddressAndWildcards) {
  EXPECT_EQ(MatchesSelection(meter_, Hex(GetParam().address)), GetParam().matches);
}

// A nibble F leaves one digit open: 7F drops the lowest digit of 12345678, F8 the one above it,
// and FF FF FF 1F keeps only the leading 1. The names become test name suffixes, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"FullAddress", "78 56 34 12 C4 2E 01 04", true},
        SelectionCase{"DriverSelect", "78 56 34 12 FF FF FF FF", true},
        SelectionCase{"AllWildcards", "FF FF FF FF FF FF FF FF", true},
        SelectionCase{"LowestDigitWildcard", "7F 56 34 12 FF FF FF FF", true},
        SelectionCase{"SecondDigitWildcard", "F8 56 34 12 FF FF FF FF", true},
        SelectionCase{"TopDigitKeptOthersWild", "FF FF FF 1F FF FF FF FF", true},
        SelectionCase{"TopDigitWrongOthersWild", "FF FF FF 2F FF FF FF FF", false},
        SelectionCase{"LowestDigitWrong", "79 56 34 12 FF FF FF FF", false},
        SelectionCase{"NibbleEIsNoWildcard", "7E 56 34 12 FF FF FF FF", false},
        SelectionCase{"HighestByteWrong", "78 56 34 13 FF FF FF FF", false},
        SelectionCase{"DigitsSwapped", "87 56 34 12 FF FF FF FF", false},
        SelectionCase{"OtherManufacturer", "78 56 34 12 C5 2E FF FF", false},
        // FF is the wildcard of each manufacturer byte on its own.
        SelectionCase{"HighManufacturerByteAlone", "78 56 34 12 FF 2E FF FF", true},
        SelectionCase{"LowManufacturerByteAlone", "78 56 34 12 C4 FF FF FF", true},
        SelectionCase{"OtherHighManufacturerByteAlone", "78 56 34 12 FF 2F FF FF", false},
        SelectionCase{"OtherLowManufacturerByteAlone", "78 56 34 12 C5 FF FF FF", false},
        SelectionCase{"ManufacturerBytesSwapped", "78 56 34 12 2E C4 FF FF", false},
        SelectionCase{"OwnVersion", "78 56 34 12 FF FF 01 FF", true},
        SelectionCase{"OtherVersion", "78 56 34 12 FF FF 02 FF", false},
        SelectionCase{"OwnMedium", "78 56 34 12 FF FF FF 04", true},
        SelectionCase{"WaterMedium", "78 56 34 12 FF FF FF 07", false},
        SelectionCase{"SevenBytes", "78 56 34 12 FF FF FF", false},
        SelectionCase{"NineBytes", "78 56 34 12 FF FF FF FF FF", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Selection, IdentificationWithZerosAndLeadingDigits) {
  MeterIdentity meter;
  meter.identification = 0;
  EXPECT_TRUE(MatchesSelection(meter, Hex("00 00 00 00 FF FF FF FF")));
  EXPECT_FALSE(MatchesSelection(meter, Hex("01 00 00 00 FF FF FF FF")));
  meter.identification = 1234;
  EXPECT_TRUE(MatchesSelection(meter, Hex("34 12 00 00 FF FF FF FF")));
  // Asks for 10001234: leading zeros are compared as digits, not skipped.
  EXPECT_FALSE(MatchesSelection(meter, Hex("34 12 00 10 FF FF FF FF")));
}

}  // namespace
}  // namespace kv::sim
