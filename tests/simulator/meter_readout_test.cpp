// The readout frame checked the way a master that walks EN 13757-3 records
// would read it, independently of the simulator's own record table.
#include "tools/simulator/meter_readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/simulator/frame_parser.h"

namespace kv::sim {
namespace {

// What the driver looks for, in the order it looks: the bytes that open each
// record, the record's length (the driver's cursor step) and the register it
// fills.
enum class Quantity {
  kIdentification,
  kEnergy,
  kVolume,
  kFlowTemperature,
  kReturnTemperature,
  kTemperatureDifference,
  kVolumeFlow,
  kPower,
  kDate,
  kDateTime,
  kOperatingHours,
  kBusAddress,
  kErrorFlags,
  kDigitalInput,
};

// One step of the driver's walk. The pattern may stop before the VIF, so it does not always tell
// the quantity by itself.
struct PatternRow {
  std::vector<std::uint8_t> pattern;
  std::size_t length;
  Quantity quantity;
  std::size_t slot;  // register number, or date number for dates
};

// The order carries meaning: a bare 0E opens both register 1 (energy) and register 3 (volume), and
// only the position tells them apart. The lengths add up to 196 bytes, which with the 19 bytes
// before the first record and the 2 after the last make 217.
const std::vector<PatternRow> kPatternList = {
    {{0x0B, 0x79}, 5, Quantity::kIdentification, 0},
    {{0x0E}, 8, Quantity::kEnergy, 1},
    {{0x4E}, 8, Quantity::kEnergy, 2},
    {{0x0E}, 8, Quantity::kVolume, 3},
    {{0x4E}, 8, Quantity::kVolume, 4},
    {{0x8E}, 9, Quantity::kVolume, 5},
    {{0x02, 0x59}, 4, Quantity::kFlowTemperature, 6},
    {{0x02, 0x5D}, 4, Quantity::kReturnTemperature, 7},
    {{0x02, 0x61}, 4, Quantity::kTemperatureDifference, 8},
    {{0x0B}, 5, Quantity::kVolumeFlow, 9},
    {{0x0C}, 6, Quantity::kPower, 10},
    {{0x82, 0x04, 0x6C}, 5, Quantity::kDate, 0},
    {{0x8C, 0x04}, 7, Quantity::kEnergy, 11},
    {{0xCC, 0x04}, 7, Quantity::kEnergy, 12},
    {{0x8C, 0x04}, 7, Quantity::kVolume, 13},
    {{0xCC, 0x04}, 7, Quantity::kVolume, 14},
    {{0x8C, 0x05}, 7, Quantity::kVolume, 15},
    {{0x4B}, 5, Quantity::kPower, 16},
    {{0x44, 0x6D}, 6, Quantity::kDateTime, 1},
    {{0x8B, 0x01}, 6, Quantity::kPower, 17},
    {{0x84, 0x01, 0x6D}, 7, Quantity::kDateTime, 2},
    {{0x9B, 0x01}, 6, Quantity::kPower, 18},
    {{0x94, 0x01, 0x6D}, 7, Quantity::kDateTime, 3},
    {{0x04, 0x6D}, 6, Quantity::kDateTime, 4},
    {{0x0B, 0x26}, 5, Quantity::kOperatingHours, 19},
    {{0x01, 0x7A}, 3, Quantity::kBusAddress, 20},
    {{0x0B, 0xFD, 0x17}, 6, Quantity::kErrorFlags, 21},
    {{0x8B, 0x0C, 0x26}, 6, Quantity::kOperatingHours, 22},
    {{0x84, 0x0C, 0x6D}, 7, Quantity::kDateTime, 5},
    {{0x82, 0x08, 0x6C}, 5, Quantity::kDate, 6},
    {{0xC2, 0x08, 0x6C}, 5, Quantity::kDate, 7},
    {{0x0C, 0xFD, 0x1B}, 7, Quantity::kDigitalInput, 23},
};

struct Record {
  std::size_t offset = 0;          // position of the DIF in the frame
  std::vector<std::uint8_t> head;  // DIF, DIFEs, VIF, VIFEs
  std::vector<std::uint8_t> value;
  // Skips the DIF and its DIFEs to the first byte without bit 7; the byte behind that is the VIF.
  // For 82 04 6C it stops at 04 and returns 6C; for 0B FD 17 it returns FD, not the 17 that
  // follows.
  std::uint8_t vif() const {
    std::size_t i = 0;
    while (head[i] & 0x80) ++i;  // DIF and DIFEs carry the extension bit
    return head[i + 1];
  }
};

// The low nibble of the DIF gives the data length in bytes; the high nibble is ignored, so 0B, 4B
// and 9B all mean three bytes. The BCD codes B, C and E hold 6, 8 and 12 digits.
std::size_t ValueLength(std::uint8_t dif) {
  switch (dif & 0x0F) {
    case 0x1: return 1;
    case 0x2: return 2;
    case 0x3: return 3;
    case 0x4: return 4;
    case 0x6: return 6;
    case 0x7: return 8;
    case 0xB: return 3;
    case 0xC: return 4;
    case 0xE: return 6;
    // Larger than whatever is left of a frame, so WalkRecords() gives up on such a record instead
    // of guessing its size.
    default: return std::numeric_limits<std::size_t>::max();
  }
}

// The variable data records between the fixed header and CS 16.
std::vector<Record> WalkRecords(const std::vector<std::uint8_t>& frame) {
  // A record that runs past the end, or whose length is unknown, makes the whole result empty, so
  // the callers' count check fails rather than a partial list passing. The frame must have at
  // least two bytes, or the unsigned end wraps around.
  std::vector<Record> records;
  const std::size_t end = frame.size() - 2;
  // Seven bytes from the first 68 to CI, then twelve of fixed header.
  std::size_t pos = 19;
  auto take = [&](Record& record) {
    if (pos >= end) return false;
    record.head.push_back(frame[pos++]);
    return true;
  };
  while (pos < end) {
    Record record;
    record.offset = pos;
    if (!take(record)) break;
    while (record.head.back() & 0x80) {  // DIFEs
      if (!take(record)) return {};
    }
    if (!take(record)) return {};  // VIF
    // FD has bit 7 set, so the byte behind it is collected here as a VIFE: in 0B FD 17 the head
    // ends at 17.
    while (record.head.back() & 0x80) {  // VIFEs, the FD extension table included
      if (!take(record)) return {};
    }
    const std::size_t length = ValueLength(record.head[0]);
    // Compared by subtraction because pos + length would overflow for the unknown-length value;
    // pos does not exceed end here.
    if (length > end - pos) return {};
    record.value.assign(frame.begin() + static_cast<long>(pos),
                        frame.begin() + static_cast<long>(pos + length));
    pos += length;
    records.push_back(std::move(record));
  }
  return records;
}

// BCD digits least significant byte first; every nibble must be a digit.
std::int64_t Bcd(const std::vector<std::uint8_t>& value) {
  // Walks from the last byte to the first, two digits at a time: 78 56 34 becomes 34, then 3456,
  // then 345678. A bad nibble is reported but does not stop the sum.
  std::int64_t number = 0;
  for (auto it = value.rbegin(); it != value.rend(); ++it) {
    EXPECT_LE(*it >> 4, 9) << "BCD digit above 9";
    EXPECT_LE(*it & 0x0F, 9) << "BCD digit above 9";
    number = number * 100 + (*it >> 4) * 10 + (*it & 0x0F);
  }
  return number;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; TypeGDate() checks that before calling.
unsigned DaysIn(int year, unsigned month) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Type G: day and year bits 0-2 in the first byte, month and year bits 3-6 in the second.
std::string TypeGDate(std::uint8_t p0, std::uint8_t p1) {
  const unsigned day = p0 & 0x1F;
  const unsigned month = p1 & 0x0F;
  // The low three bits of the year come from the first byte, the upper four from the second. With
  // 2F 36 they are 1 and 24, so the date reads 25-06-15.
  const unsigned year = ((p0 & 0xE0) >> 5) | ((p1 & 0xF0) >> 1);
  EXPECT_LE(year, 99u);
  EXPECT_GE(month, 1u);
  EXPECT_LE(month, 12u);
  EXPECT_GE(day, 1u);
  // The expectations above do not end the function, so a bad month has to be kept away from the
  // table here.
  if (month >= 1 && month <= 12) {
    EXPECT_LE(day, DaysIn(2000 + static_cast<int>(year), month));
  }
  char text[16];
  // Zero padding gives a fixed width, which lets dates of one century be ordered by comparing
  // their text.
  std::snprintf(text, sizeof text, "%02u-%02u-%02u", year, month, day);
  return text;
}

// Type F: minute (IV flag in bit 7), hour (summer time in bit 7, hundred-year
// bits 5-6), then a type G date.
std::string TypeFDateTime(const std::vector<std::uint8_t>& v) {
  EXPECT_EQ(v[0] & 0xC0, 0) << "invalid-time flag or reserved bit set";
  EXPECT_EQ(v[1] & 0xE0, 0) << "summer-time or hundred-year bits set";
  const unsigned minute = v[0] & 0x3F;
  const unsigned hour = v[1] & 0x1F;
  EXPECT_LT(minute, 60u);
  EXPECT_LT(hour, 24u);
  char text[8];
  std::snprintf(text, sizeof text, " %02u:%02u", hour, minute);
  return TypeGDate(v[2], v[3]) + text;
}

// Holds for the three factors in use, 1, 1000 and 1000000; anything else would count as the last.
int Log10(std::int32_t factor) { return factor == 1 ? 0 : factor == 1000 ? 3 : 6; }

// The register value a VIF describes, in the driver's units: energy in Wh
// below 10^3 Wh steps and kWh from there, volume in mL, L or m³, power in W or
// kW, volume flow in L/h or m³/h. EN 13757-3 gives each unit's exponent.
RegisterReading Scaled(std::int64_t value, int exponentInSmallestUnit, std::int32_t factor) {
  RegisterReading reading;
  reading.isFloat = true;
  reading.unitFactor = factor;
  // Calculated in double and rounded to float once at the end, because a 12-digit counter exceeds
  // float precision and the result is compared for equality. Example: volume 1234 with nnn = 4 is
  // 1234 * 10^4 mL; with factor 1000 the power is 4 - 3 = 1, giving 12340 L.
  reading.floatValue = static_cast<float>(static_cast<double>(value) *
                                          std::pow(10.0, exponentInSmallestUnit - Log10(factor)));
  return reading;
}

// The narrowing holds for up to eight BCD digits, the longest passed in here; 99999999 is well
// below the 32-bit limit.
RegisterReading Integer(std::int64_t value, std::int32_t factor) {
  RegisterReading reading;
  reading.intValue = static_cast<std::int32_t>(value);
  reading.unitFactor = factor;
  return reading;
}

RegisterReading Temperature(const Record& record, std::uint8_t vifBase) {
  EXPECT_EQ(record.vif(), vifBase + 1) << "hundredths of a degree expected";
  // Through a signed 16-bit type, so that values below zero survive: F6 FF is -10, or -0.10
  // degrees.
  const auto raw = static_cast<std::int16_t>(record.value[0] | (record.value[1] << 8));
  RegisterReading reading;
  reading.isFloat = true;
  reading.unitFactor = 1;
  // The float 0.01 widened to double is not quite the double 0.01. The reading is compared for
  // equality, so the choice of constant can decide the last bit.
  reading.floatValue = static_cast<float>(raw * static_cast<double>(0.01f));
  return reading;
}

// Works out a register from the record's bytes alone, using the VIF for the scale and the pattern
// list for the quantity. A VIF of the wrong family is reported, yet a reading is still returned
// for the comparison.
RegisterReading ExpectedFromRecord(const Record& record, Quantity quantity) {
  const std::uint8_t vif = record.vif();
  const int n = vif & 0x07;
  switch (quantity) {
    case Quantity::kIdentification:
      EXPECT_EQ(vif, 0x79);
      return Integer(Bcd(record.value), 1);
    case Quantity::kEnergy:  // E000 0nnn: 10^(nnn-3) Wh
      EXPECT_EQ(vif & 0xF8, 0x00);
      // From nnn = 6 a step is 10^3 Wh, so the factor becomes 1000 and the power 3 - 3 = 0: the
      // digits are kWh as they stand.
      return Scaled(Bcd(record.value), n - 3, n < 6 ? 1 : 1000);
    case Quantity::kVolume:  // E001 0nnn: 10^(nnn-6) m³ = 10^nnn mL
      EXPECT_EQ(vif & 0xF8, 0x10);
      return Scaled(Bcd(record.value), n, n < 3 ? 1 : n < 6 ? 1000 : 1000000);
    case Quantity::kPower:  // E010 1nnn: 10^(nnn-3) W
      EXPECT_EQ(vif & 0xF8, 0x28);
      return Scaled(Bcd(record.value), n - 3, n < 6 ? 1 : 1000);
    case Quantity::kVolumeFlow:  // E011 1nnn: 10^(nnn-6) m³/h = 10^(nnn-3) L/h
      EXPECT_EQ(vif & 0xF8, 0x38);
      // The larger unit starts at nnn = 4 here, earlier than for energy: steps of 10 L/h become
      // 10^(1-3) = 0.01 m³/h.
      return Scaled(Bcd(record.value), n - 3, n < 4 ? 1 : 1000);
    case Quantity::kFlowTemperature:
      return Temperature(record, 0x58);
    case Quantity::kReturnTemperature:
      return Temperature(record, 0x5C);
    case Quantity::kTemperatureDifference:
      return Temperature(record, 0x60);
    case Quantity::kOperatingHours:
      EXPECT_EQ(vif, 0x26);
      return Integer(Bcd(record.value), 0);
    case Quantity::kBusAddress:
      EXPECT_EQ(vif, 0x7A);
      return Integer(record.value[0], 0);
    case Quantity::kErrorFlags:
    case Quantity::kDigitalInput:
      return Integer(Bcd(record.value), 0);
    case Quantity::kDate:
    case Quantity::kDateTime:
      // Dates are compared as text by the caller, so arriving here with one is a mistake in the
      // test.
      break;
  }
  ADD_FAILURE() << "not a register";
  return {};
}

struct ReadoutCase {
  MeterIdentity meter;
  std::uint32_t index;
};

// Eight indices for three meters make 24 cases. The meters are the default, one with zero
// identification and address, and one near the upper limits; the last index is the largest 32-bit
// number, where counters built from it could overflow.
std::vector<ReadoutCase> ReadoutCases() {
  MeterIdentity zero;
  zero.identification = 0;
  zero.primaryAddress = 0;
  MeterIdentity largest;
  largest.identification = 99999999;
  largest.primaryAddress = 250;
  largest.manufacturer = 0x6B5A;  // ZZZ
  largest.version = 0xFE;
  std::vector<ReadoutCase> cases;
  for (std::uint32_t index : {0u, 1u, 2u, 57u, 1000u, 123456u, 4000000000u, 4294967295u}) {
    for (const MeterIdentity& meter : {MeterIdentity{}, zero, largest}) {
      cases.push_back({meter, index});
    }
  }
  return cases;
}

class Readout : public ::testing::TestWithParam<ReadoutCase> {
 protected:
  // Built while the fixture is constructed; the test framework has set the parameter by then.
  MeterReadout readout_ = BuildReadout(GetParam().meter, GetParam().index);
};

TEST_P(Readout, IsOneValidRspUdWithTheFixedHeader) {
  const MeterIdentity& meter = GetParam().meter;
  const std::vector<std::uint8_t>& frame = readout_.frame;
  // Fatal on failure, because the fixed indices below rely on this size.
  ASSERT_EQ(frame.size(), 217u);
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(frame);
  ASSERT_EQ(frames.size(), 1u) << "start, L fields, checksum or stop byte wrong";
  // L counts from the control field up to the checksum: 3 bytes for C, A and CI, 12 of header and
  // 196 of records.
  EXPECT_EQ(frame[1], 211);
  EXPECT_EQ(frames[0].control, 0x08);
  EXPECT_EQ(frames[0].address, meter.primaryAddress);
  EXPECT_EQ(frames[0].controlInfo, 0x72);
  const std::uint32_t id = meter.identification;
  // Spelled out digit by digit rather than through DecimalToBcd(), so an error in that function
  // cannot hide itself. For 12345678 the first byte is 8 | 7 << 4 = 0x78.
  const std::uint8_t idBytes[4] = {
      static_cast<std::uint8_t>((id % 10) | (id / 10 % 10) << 4),
      static_cast<std::uint8_t>((id / 100 % 10) | (id / 1000 % 10) << 4),
      static_cast<std::uint8_t>((id / 10000 % 10) | (id / 100000 % 10) << 4),
      static_cast<std::uint8_t>((id / 1000000 % 10) | (id / 10000000 % 10) << 4)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frame[7 + i], idBytes[i]) << "identification byte " << i;
  EXPECT_EQ(frame[11] | frame[12] << 8, meter.manufacturer);
  EXPECT_EQ(frame[13], meter.version);
  EXPECT_EQ(frame[14], 0x04) << "medium: heat";
  // Starts at 1 for readout 0 and wraps at a byte: index 1000 gives 1001 - 768 = 233, and the
  // largest index gives 0.
  EXPECT_EQ(frame[15], static_cast<std::uint8_t>(GetParam().index + 1)) << "access number";
  EXPECT_EQ(readout_.accessNumber, frame[15]);
  EXPECT_EQ(frame[16], 0x00) << "status";
  EXPECT_EQ(frame[17], 0x00) << "signature";
  EXPECT_EQ(frame[18], 0x00) << "signature";
}

// Two walks have to agree: WalkRecords() finds each record from its own DIF and VIF bytes, while
// the cursor advances by the list's lengths as the driver does.
TEST_P(Readout, RecordsFollowThePatternListInOrder) {
  const std::vector<Record> records = WalkRecords(readout_.frame);
  ASSERT_EQ(records.size(), kPatternList.size());
  std::size_t cursor = 19;
  for (std::size_t row = 0; row < kPatternList.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const PatternRow& expected = kPatternList[row];
    const Record& record = records[row];
    EXPECT_EQ(record.offset, cursor) << "record not at the driver's cursor";
    // Fatal, since the comparison below reads as many head bytes as the pattern has.
    ASSERT_GE(record.head.size(), expected.pattern.size());
    EXPECT_TRUE(std::equal(expected.pattern.begin(), expected.pattern.end(), record.head.begin()));
    EXPECT_EQ(record.head.size() + record.value.size(), expected.length);
    cursor += expected.length;
  }
  EXPECT_EQ(cursor, readout_.frame.size() - 2);
}

// Compares the readings published with the frame against values decoded afresh from its bytes, so
// the two cannot drift apart unnoticed.
TEST_P(Readout, ExpectedReadingsAreWhatTheBytesSay) {
  const std::vector<Record> records = WalkRecords(readout_.frame);
  ASSERT_EQ(records.size(), kPatternList.size());
  std::vector<bool> registerSeen(kRegisterCount), dateSeen(kDateCount);
  for (std::size_t row = 0; row < kPatternList.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const PatternRow& pattern = kPatternList[row];
    const Record& record = records[row];
    if (pattern.quantity == Quantity::kDate) {
      ASSERT_EQ(record.vif(), 0x6C);
      EXPECT_EQ(readout_.readings.dates[pattern.slot], TypeGDate(record.value[0], record.value[1]));
      dateSeen[pattern.slot] = true;
    } else if (pattern.quantity == Quantity::kDateTime) {
      ASSERT_EQ(record.vif(), 0x6D);
      EXPECT_EQ(readout_.readings.dates[pattern.slot], TypeFDateTime(record.value));
      dateSeen[pattern.slot] = true;
    } else {
      EXPECT_EQ(readout_.readings.registers[pattern.slot],
                ExpectedFromRecord(record, pattern.quantity))
          << "register " << pattern.slot;
      registerSeen[pattern.slot] = true;
    }
  }
  // Counts distinct slots: a register listed twice in the pattern list would leave another one
  // unchecked and lower the total.
  EXPECT_EQ(std::count(registerSeen.begin(), registerSeen.end(), true), 24);
  EXPECT_EQ(std::count(dateSeen.begin(), dateSeen.end(), true), 8);
}

TEST_P(Readout, CarriesTheMetersIdentificationAndBusAddress) {
  const MeterIdentity& meter = GetParam().meter;
  // The record holds three BCD bytes, so only the last six digits are carried: 12345678 reads as
  // 345678.
  EXPECT_EQ(readout_.readings.registers[0].intValue,
            static_cast<std::int32_t>(meter.identification % 1000000));
  EXPECT_EQ(readout_.readings.registers[20].intValue, meter.primaryAddress);
}

INSTANTIATE_TEST_SUITE_P(IndicesAndMeters, Readout, ::testing::ValuesIn(ReadoutCases()));

// A test can tell a fresh read from a cached one by any register but the
// identification (0) and the bus address (20).
TEST(Readouts, ConsecutiveReadoutsDifferInEveryChangingValue) {
  const MeterIdentity meter;
  ExpectedReadings previous = BuildReadout(meter, 0).readings;
  // Only neighbours are compared, so a value may repeat later in the run, but not from one readout
  // to the next.
  for (std::uint32_t index = 1; index <= 400; ++index) {
    SCOPED_TRACE("readout " + std::to_string(index));
    const ExpectedReadings current = BuildReadout(meter, index).readings;
    for (std::size_t n = 0; n < kRegisterCount; ++n) {
      if (n == 0 || n == 20) {
        EXPECT_EQ(current.registers[n], previous.registers[n]) << "register " << n;
      } else {
        EXPECT_NE(current.registers[n], previous.registers[n]) << "register " << n;
      }
    }
    for (std::size_t d = 0; d < kDateCount; ++d) {
      EXPECT_NE(current.dates[d], previous.dates[d]) << "date " << d;
    }
    previous = current;
  }
}

TEST(Readouts, CountersRiseFromOneReadoutToTheNext) {
  const MeterIdentity meter;
  const ExpectedReadings first = BuildReadout(meter, 10).readings;
  const ExpectedReadings later = BuildReadout(meter, 11).readings;
  // The energy and volume counters. They are compared as floats, so each step must be large enough
  // to survive rounding.
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 11u, 12u, 13u, 14u, 15u}) {
    EXPECT_GT(later.registers[n].floatValue, first.registers[n].floatValue) << "register " << n;
  }
  EXPECT_GT(later.registers[19].intValue, first.registers[19].intValue);
  EXPECT_GT(later.dates[4], first.dates[4]) << "the meter's clock";
}

MeterIdentity Identity(std::uint32_t identification, const char* manufacturer = "KVD",
                       std::uint8_t version = 1, std::uint8_t medium = kMediumHeat) {
  MeterIdentity meter;
  meter.identification = identification;
  // The manufacturer must be three capital letters, as the optional is dereferenced unchecked.
  meter.manufacturer = *EncodeManufacturer(manufacturer);
  meter.version = version;
  meter.medium = medium;
  return meter;
}

// A value read for the wrong meter shows: at the same readout two meters'
// counters all differ, and no readout of one meter is a readout of another
// taken a few polls earlier or later. That holds for meters that share an
// identification number too, as it would for real meters of two makers.
TEST(Readouts, EveryMeterSendsValuesOfItsOwn) {
  // The second pair shares its last six digits, so register 0 is equal in both and cannot tell
  // them apart. The last three pairs differ in one of manufacturer, version and medium alone, so
  // each of these has to influence the values.
  const std::pair<MeterIdentity, MeterIdentity> kPairs[] = {
      {Identity(12345678), Identity(12345679)},
      {Identity(12345678), Identity(22345678)},
      {Identity(0), Identity(99999999)},
      {Identity(11111111), Identity(22222222)},
      {Identity(23456789), Identity(34567890)},
      {Identity(12345678, "KVD"), Identity(12345678, "ABC")},
      {Identity(12345678, "KVD", 1), Identity(12345678, "KVD", 2)},
      {Identity(12345678, "KVD", 1, kMediumHeat), Identity(12345678, "KVD", 1, 0x07)},
  };
  const std::size_t kCounters[] = {1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 19, 22};
  for (const auto& [a, b] : kPairs) {
    SCOPED_TRACE(std::to_string(a.identification) + " " + std::to_string(a.manufacturer) + " and " +
                 std::to_string(b.identification) + " " + std::to_string(b.manufacturer));
    for (std::uint32_t i = 0; i < 30; ++i) {
      const ExpectedReadings ra = BuildReadout(a, i).readings;
      for (std::size_t n : kCounters) {
        EXPECT_NE(ra.registers[n], BuildReadout(b, i).readings.registers[n])
            << "readout " << i << ", register " << n;
      }
      // Each readout of one meter meets all 30 of the other, 900 combinations a pair, to catch two
      // meters that send the same series shifted by a few readouts.
      for (std::uint32_t j = 0; j < 30; ++j) {
        const ExpectedReadings rb = BuildReadout(b, j).readings;
        std::size_t differing = 0;
        for (std::size_t n = 0; n < kRegisterCount; ++n) {
          differing += ra.registers[n] != rb.registers[n] ? 1 : 0;
        }
        // Not all registers can be asked to differ: the bus address is the same default for both
        // meters, and register 0 may match as well.
        EXPECT_GE(differing, kRegisterCount / 2)
            << "readout " << i << " of one, " << j << " of the other";
      }
    }
  }
}

}  // namespace
}  // namespace kv::sim
