/*
 * Checks how register and device addresses are parsed from text by the rules in a
 * RegisterGroupTable. AppendGroup adds a group with a default format for each supported type bit,
 * and SetAddressFormat then adjusts the format found by name and type. ParseAddressText picks the
 * group by name and the format by the caller's dataType, then fills the address step by step, so a
 * refusal can leave part of it written. ParseNumberPart and the device address rule are also
 * tested on their own.
 */
#include "driver/register_groups.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The meter driver's groups: PARA (types 32 and 128, 0..23), Unit (8, 0..23),
// Time (256, 0..7), device addresses 0..0x0FFFFFFF.
RegisterGroupTable MeterTable() {
  // Groups must be appended before their formats are set, because SetAddressFormat refuses a name
  // it doesn't find. PARA needs two calls, as 160 = 32 + 128 gives it two formats. The helper uses
  // EXPECT because ASSERT macros can't be used in a function that returns a value.
  RegisterGroupTable table;
  const std::int32_t zero[] = {0};
  const std::int32_t max23[] = {23};
  const std::int32_t max7[] = {7};
  EXPECT_EQ(table.AppendGroup("PARA", 160, 1), 1);
  EXPECT_EQ(table.SetAddressFormat("PARA", 128, 1, 10, '.', zero, max23, zero), 1);
  EXPECT_EQ(table.SetAddressFormat("PARA", 32, 1, 10, '.', zero, max23, zero), 1);
  EXPECT_EQ(table.AppendGroup("Unit", 8, 1), 1);
  EXPECT_EQ(table.SetAddressFormat("Unit", 8, 1, 10, '.', zero, max23, zero), 1);
  EXPECT_EQ(table.AppendGroup("Time", 256, 1), 1);
  EXPECT_EQ(table.SetAddressFormat("Time", 256, 1, 10, '.', zero, max7, zero), 1);
  EXPECT_EQ(table.SetDeviceAddressRule(10, 0, 0x0FFFFFFF), 1);
  return table;
}

// Fills every byte with 0xAB so that fields the parser didn't write can be recognised. The data
// type is set afterwards because the parser reads it.
RegisterAddress Untouched(std::int16_t dataType) {
  RegisterAddress a;
  std::memset(&a, 0xAB, sizeof a);
  a.dataType = dataType;
  return a;
}

// The fill pattern as signed values: 0xABAB is -21589 in 16 bits, which can't be mistaken for a
// group index.
constexpr std::int16_t kUntouched16 = static_cast<std::int16_t>(0xABAB);
constexpr std::int32_t kUntouched32 = static_cast<std::int32_t>(0xABABABAB);

struct AddressCase {
  const char* text;
  std::int16_t type;
  int accepted;
  std::int16_t groupIndex;  // after the call, accepted or not
  std::int32_t number;
};

// The expected fields show how far each parse got. "PARA24" with type 32 finds its group and
// format, writes index 0 and number 24, and only then fails against the maximum 23. "PARA5" with
// type 8 fails before the index is written. For "PARA99999999999", nine digits fit in 32 bits and
// the tenth would overflow, so 999999999 remains.
const AddressCase kMeterAddressCases[] = {
    {"PARA5", 128, 1, 0, 5},
    {"para05", 32, 1, 0, 5},
    {"Unit23", 8, 1, 1, 23},
    {"Time7", 256, 1, 2, 7},
    {"Time8", 256, 0, 2, 8},                       // above the maximum; index already written
    {"PARA5", 8, 0, kUntouched16, kUntouched32},   // PARA has no type 8
    {"PARA", 128, 0, 0, 0},                        // no digit follows the name
    {"PARAX1", 128, 0, kUntouched16, kUntouched32},  // no group matches
    {"PARA5.7", 128, 1, 0, 5},                     // the rest is not examined
    {"PARA5x", 128, 1, 0, 5},
    {"PARA24", 32, 0, 0, 24},
    {"PAR", 128, 0, kUntouched16, kUntouched32},   // shorter than every name
    {"", 128, 0, kUntouched16, kUntouched32},
    {"Unit-1", 8, 0, kUntouched16, kUntouched32},  // a sign is no digit after the name
    {"PARA99999999999", 128, 0, 0, 999999999},     // overflow refused, partial digits kept
    {"TIME3", 256, 1, 2, 3},
};

TEST(ParseAddressText, MeterRegisterAddresses) {
  const RegisterGroupTable table = MeterTable();
  for (const auto& c : kMeterAddressCases) {
    SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
    // A fresh pattern for each case keeps results of the previous one from passing as new writes.
    RegisterAddress a = Untouched(c.type);
    EXPECT_EQ(table.ParseAddressText(c.text, &a), c.accepted);
    EXPECT_EQ(a.groupIndex, c.groupIndex);
    EXPECT_EQ(a.number, c.number);
    // One-part formats never touch the further numbers or the reserved bytes.
    EXPECT_EQ(a.number2, kUntouched16);
    EXPECT_EQ(a.number3, kUntouched16);
    EXPECT_EQ(a.number4, kUntouched16);
    EXPECT_EQ(a.reserved0[0], 0xAB);
    EXPECT_EQ(a.reserved1[9], 0xAB);
    EXPECT_EQ(a.dataType, c.type);
  }
}

// A group matches when its name is followed by a digit or by the end of the text, and groups are
// tried in the order they were appended.
TEST(ParseAddressText, FirstMatchingGroupWinsAndIsNeverLeft) {
  RegisterGroupTable table;
  table.AppendGroup("PA", 32, 1);
  table.AppendGroup("PARA", 32, 1);
  RegisterAddress a = Untouched(32);
  // PA is passed over: an 'R' follows its name.
  ASSERT_EQ(table.ParseAddressText("PARA5", &a), 1);
  EXPECT_EQ(a.groupIndex, 1);
  EXPECT_EQ(a.number, 5);
  ASSERT_EQ(table.ParseAddressText("pa7", &a), 1);
  EXPECT_EQ(a.groupIndex, 0);

  // Once a group has matched, a refusal later on does not try the next group.
  RegisterGroupTable typed;
  // Both groups match "G1" by name, but the first has only type 8. The type 32 request ends there,
  // although the second group would accept it, and the index stays unwritten.
  typed.AppendGroup("G", 8, 1);
  typed.AppendGroup("G", 32, 1);
  RegisterAddress b = Untouched(32);
  EXPECT_EQ(typed.ParseAddressText("G1", &b), 0);
  EXPECT_EQ(b.groupIndex, kUntouched16);
}

// With zero parts the whole text has to equal the name, and this second comparison respects case.
// No number is read, so the number field keeps its fill pattern even on success.
TEST(ParseAddressText, BareNameFormatNeedsExactCase) {
  RegisterGroupTable table;
  table.AppendGroup("Status", 32, 1);
  ASSERT_EQ(table.SetAddressFormat("Status", 32, 0, 10, '.', nullptr, nullptr, nullptr), 1);
  RegisterAddress a = Untouched(32);
  EXPECT_EQ(table.ParseAddressText("Status", &a), 1);
  EXPECT_EQ(a.groupIndex, 0);
  EXPECT_EQ(a.number, kUntouched32);
  RegisterAddress b = Untouched(32);
  EXPECT_EQ(table.ParseAddressText("status", &b), 0);
  EXPECT_EQ(b.groupIndex, 0);  // step 1 matched ignoring case
  EXPECT_EQ(table.ParseAddressText("Status1", &b), 0);
}

// Each part is stored as soon as it is read, so a text that ends too early leaves the parts before
// the gap in the address.
TEST(ParseAddressText, FourPartAddresses) {
  RegisterGroupTable table;
  table.AppendGroup("G", 32, 1);
  ASSERT_EQ(table.SetAddressFormat("G", 32, 4, 10, '.', nullptr, nullptr, nullptr), 1);
  RegisterAddress a = Untouched(32);
  ASSERT_EQ(table.ParseAddressText("G1.2.3.4", &a), 1);
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.number2, 2);
  EXPECT_EQ(a.number3, 3);
  EXPECT_EQ(a.number4, 4);

  RegisterAddress b = Untouched(32);
  EXPECT_EQ(table.ParseAddressText("G1.2.3", &b), 0);  // no fourth separator
  EXPECT_EQ(b.number, 1);
  EXPECT_EQ(b.number2, 2);
  EXPECT_EQ(b.number3, 3);
  EXPECT_EQ(b.number4, kUntouched16);
}

TEST(ParseAddressText, FurtherPartsKeepTheirLow16Bits) {
  RegisterGroupTable table;
  table.AppendGroup("G", 32, 1);
  // The second maximum is raised because the default of 65535 would refuse 70000. The range test
  // sees the full value; only the store narrows it, to 70000 - 65536 = 4464.
  const std::int32_t maxima[] = {100, 100000};
  ASSERT_EQ(table.SetAddressFormat("G", 32, 2, 10, ':', nullptr, maxima, nullptr), 1);
  RegisterAddress a = Untouched(32);
  ASSERT_EQ(table.ParseAddressText("G7:70000", &a), 1);
  EXPECT_EQ(a.number, 7);
  EXPECT_EQ(static_cast<std::uint16_t>(a.number2), 70000 & 0xFFFF);
}

TEST(ParseAddressText, FixedWidthFirstPartMustEndAtTheSeparator) {
  RegisterGroupTable table;
  table.AppendGroup("R", 32, 1);
  // Width 2 demands exactly two digits before the separator, while width 0 reads up to the first
  // character that is no digit. In radix 16, "0A-ff" gives 10 and 255; "0AB-1" and "0-1" have the
  // separator in the wrong place.
  const std::int32_t widths[] = {2, 0};
  ASSERT_EQ(table.SetAddressFormat("R", 32, 2, 16, '-', nullptr, nullptr, widths), 1);
  RegisterAddress a = Untouched(32);
  ASSERT_EQ(table.ParseAddressText("R0A-ff", &a), 1);
  EXPECT_EQ(a.number, 10);
  EXPECT_EQ(a.number2, 255);
  EXPECT_EQ(table.ParseAddressText("R0AB-1", &a), 0);  // separator three characters in
  EXPECT_EQ(table.ParseAddressText("R0-1", &a), 0);
}

// The mask is kept as given even when no format comes of it. Both names match their groups, yet
// the missing format refuses the text before a group index is written.
TEST(ParseAddressText, GroupWithoutFormatsIsListedButRefusesEverything) {
  RegisterGroupTable table;
  ASSERT_EQ(table.AppendGroup("None", 0, 1), 1);
  ASSERT_EQ(table.AppendGroup("High", 1 << 9, 1), 1);  // bits above 8 give no format
  EXPECT_EQ(table.groupCount(), 2u);
  EXPECT_EQ(table.group(1).typeMask[0], 1 << 9);
  EXPECT_EQ(table.group(1).formatCount, 0);
  RegisterAddress a = Untouched(1 << 9);
  EXPECT_EQ(table.ParseAddressText("High1", &a), 0);
  EXPECT_EQ(table.ParseAddressText("None", &a), 0);
  EXPECT_EQ(a.groupIndex, kUntouched16);
}

// 160 has bits 5 and 7 set, so the format for type 32 comes before the one for 128. The other
// checks pin the defaults that hold until SetAddressFormat is called.
TEST(AppendGroup, FormatsFollowTheMaskBitsInAscendingOrder) {
  RegisterGroupTable table;
  ASSERT_EQ(table.AppendGroup("PARA", 160, 7), 1);
  const RegisterGroup& g = table.group(0);
  ASSERT_EQ(g.formatCount, 2);
  ASSERT_EQ(g.formats.size(), 2u);
  EXPECT_EQ(g.formats[0].type, 32);
  EXPECT_EQ(g.formats[1].type, 128);
  EXPECT_EQ(g.flags, 7);
  EXPECT_EQ(g.typeMask[1], 160);
  // Defaults of a new format.
  EXPECT_EQ(g.formats[0].partCount, 1);
  EXPECT_STREQ(g.formats[0].separator, ".");
  EXPECT_EQ(g.formats[0].maximum[0], 65535);
  EXPECT_EQ(g.formats[0].radix, 10);
}

// The limit is 31 characters, which together with the terminating zero fill 32 bytes. A refused
// name adds no group.
TEST(AppendGroup, RefusesNullAndOverlongNames) {
  RegisterGroupTable table;
  EXPECT_EQ(table.AppendGroup(nullptr, 8, 1), 0);
  EXPECT_EQ(table.AppendGroup(std::string(32, 'N').c_str(), 8, 1), 0);
  EXPECT_EQ(table.groupCount(), 0u);
  EXPECT_EQ(table.AppendGroup(std::string(31, 'N').c_str(), 8, 1), 1);
}

// The calls fail in turn on a type outside the mask, a name in the wrong case, a negative width, a
// fifth part and a null name. All pass radix 16 and ':', so a change made before the refusal would
// show in the format. Unlike address parsing, the name lookup here is case-sensitive.
TEST(SetAddressFormat, RefusalsChangeNothing) {
  RegisterGroupTable table;
  table.AppendGroup("PARA", 160, 1);
  const std::int32_t negative[] = {-1};
  const std::int32_t five[] = {0, 0, 0, 0, 0};
  EXPECT_EQ(table.SetAddressFormat("PARA", 8, 1, 16, ':', nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(table.SetAddressFormat("para", 32, 1, 16, ':', nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(table.SetAddressFormat("PARA", 32, 1, 16, ':', nullptr, nullptr, negative), 0);
  EXPECT_EQ(table.SetAddressFormat("PARA", 32, 5, 16, ':', five, five, five), 0);
  EXPECT_EQ(table.SetAddressFormat(nullptr, 32, 1, 16, ':', nullptr, nullptr, nullptr), 0);
  const AddressFormat& f = table.group(0).formats[0];
  EXPECT_EQ(f.radix, 10);
  EXPECT_STREQ(f.separator, ".");
  EXPECT_EQ(f.partCount, 1);
}

TEST(SetAddressFormat, ZeroPartsChangeOnlyRadixSeparatorAndCount) {
  RegisterGroupTable table;
  table.AppendGroup("G", 32, 1);
  // The maximum of 9 is set first so that the later call with zero parts has a non-default limit
  // to preserve.
  const std::int32_t maxima[] = {9};
  ASSERT_EQ(table.SetAddressFormat("G", 32, 1, 10, '.', nullptr, maxima, nullptr), 1);
  ASSERT_EQ(table.SetAddressFormat("G", 32, 0, 16, '/', nullptr, nullptr, nullptr), 1);
  const AddressFormat& f = table.group(0).formats[0];
  EXPECT_EQ(f.radix, 16);
  EXPECT_STREQ(f.separator, "/");
  EXPECT_EQ(f.partCount, 0);
  EXPECT_EQ(f.maximum[0], 9);
}

struct NumberPartCase {
  const char* text;
  std::int32_t width, minimum, maximum, radix;
  int accepted;
  std::int32_t value;
};

// Digits are accumulated into the output as they are read, so a refused text still leaves the
// value reached so far. "4294967301" stops at 429496730, because one more digit would exceed the
// 32-bit range. "17" with maximum 16 is read in full and then refused.
const NumberPartCase kNumberPartCases[] = {
    {"5", 2, 0, 65535, 10, 0, 5},       // the end of the text is no digit
    {"567", 2, 0, 65535, 10, 1, 56},    // characters after the width are not read
    {"", 0, 0, 65535, 10, 0, 0},
    {"x1", 0, 0, 65535, 10, 0, 0},
    {"12;3", 0, 0, 65535, 10, 1, 12},
    {"17", 0, 0, 16, 10, 0, 17},        // range test after reading
    {"777", 0, 0, 65535, 8, 1, 511},
    {"8", 0, 0, 65535, 8, 0, 0},
    {"fF", 0, 0, 65535, 16, 1, 255},
    {"101", 0, 0, 65535, 2, 1, 5},
    {"2", 0, 0, 65535, 2, 0, 0},
    {"12", 0, 0, 65535, 3, 0, 0},       // no digit rule for radix 3
    {"2147483647", 0, 0, 2147483647, 10, 1, 2147483647},
    {"2147483648", 0, 0, 2147483647, 10, 0, 214748364},  // would wrap: refused
    {"4294967301", 0, 0, 10, 10, 0, 429496730},          // would wrap to 5
    {"FFFFFFFF", 0, -10, 10, 16, 0, 0x0FFFFFFF},
    {"12", -1, 0, 65535, 10, 0, 0},     // negative width
};

TEST(ParseNumberPart, Cases) {
  for (const auto& c : kNumberPartCases) {
    SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
    // The start value matches no expected result, so a case expecting 0 proves that the function
    // wrote it.
    std::int32_t value = -12345;
    EXPECT_EQ(ParseNumberPart(c.text, &value, c.width, c.minimum, c.maximum, c.radix),
              c.accepted);
    // For a negative width only the refusal is checked, not what the output holds.
    if (c.width >= 0) {
      EXPECT_EQ(value, c.value);
    }
  }
  std::int32_t value = 0;
  EXPECT_EQ(ParseNumberPart(nullptr, &value, 0, 0, 9, 10), 0);
}

struct DeviceCase {
  std::int32_t radix, minimum, maximum;
  const char* text;
  int accepted;
  std::int32_t value;  // written only when accepted
};

// Unlike ParseNumberPart, this parser needs the whole text to be digits: "12 " is refused here,
// while "12;3" gives 12 there. Empty text counts as 0 and still has to pass the range test, so a
// minimum of 1 refuses it.
const DeviceCase kDeviceCases[] = {
    {10, 0, 0x0FFFFFFF, "12345678", 1, 12345678},
    {10, 0, 0x0FFFFFFF, "", 1, 0},            // empty text reads as 0
    {10, 1, 255, "", 0, 0},
    {10, 0, 0x0FFFFFFF, "268435455", 1, 268435455},
    {10, 0, 0x0FFFFFFF, "268435456", 0, 0},
    {10, 0, 0x0FFFFFFF, "12 ", 0, 0},
    {10, 0, 0x0FFFFFFF, "+12", 0, 0},
    {10, 0, 0x0FFFFFFF, "-1", 0, 0},
    {10, 0, 255, "4294967296", 0, 0},          // would wrap to 0
    {16, 0, 0x7FFFFFFF, "7fFFffFF", 1, 0x7FFFFFFF},
    {16, -0x7FFFFFFF, 0x7FFFFFFF, "FFFFFFFF", 0, 0},  // does not fit int32
    {8, 0, 255, "377", 1, 255},
    {8, 0, 255, "8", 0, 0},
    {2, 0, 255, "1010", 1, 10},
    {2, 0, 255, "2", 0, 0},
    {3, 0, 255, "1", 0, 0},                    // no digit rule: refused
    {3, 0, 255, "", 0, 0},
};

TEST(ParseDeviceNumber, Cases) {
  for (const auto& c : kDeviceCases) {
    SCOPED_TRACE(std::string("'") + c.text + "' radix " + std::to_string(c.radix));
    RegisterGroupTable table;
    // The rule itself accepts radix 3; only the parse refuses it, even for empty text.
    ASSERT_EQ(table.SetDeviceAddressRule(c.radix, c.minimum, c.maximum), 1);
    std::int32_t value = -777;
    EXPECT_EQ(table.ParseDeviceNumber(c.text, &value), c.accepted);
    // A refused text must leave the output as it was, in contrast to ParseNumberPart.
    EXPECT_EQ(value, c.accepted ? c.value : -777);
  }
}

// A negative radix and a minimum above the maximum are refused, while equal bounds are accepted
// and allow a single address. Negative bounds are valid too.
TEST(SetDeviceAddressRule, RefusedRulesKeepThePreviousOne) {
  RegisterGroupTable table;
  EXPECT_EQ(table.deviceRadix(), 10);
  EXPECT_EQ(table.deviceMaximum(), 255);
  EXPECT_EQ(table.SetDeviceAddressRule(-1, 0, 9), 0);
  EXPECT_EQ(table.SetDeviceAddressRule(16, 10, 9), 0);
  EXPECT_EQ(table.SetDeviceAddressRule(16, -5, -5), 1);
  EXPECT_EQ(table.deviceRadix(), 16);
  EXPECT_EQ(table.deviceMinimum(), -5);
}

}  // namespace
}  // namespace kv
