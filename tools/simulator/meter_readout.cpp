#include "tools/simulator/meter_readout.h"

#include <cmath>
#include <cstdio>

#include "tools/simulator/calendar.h"
#include "tools/simulator/frame.h"

namespace kv::sim {
namespace {

enum class Encoding : std::uint8_t { kBcd6, kBcd8, kBcd12, kInt8, kInt16, kDate, kDateTime };

// How the driver turns a record into a register: the EN 13757-3 unit of the
// VIF gives a power of ten and a unit factor (energy, volume, power, flow),
// temperatures are hundredths, the rest is stored as it stands.
enum class Rule : std::uint8_t {
  kIdentification,  // integer, unit factor 1
  kInteger,         // integer, no unit factor
  kEnergy,
  kVolume,
  kPower,
  kFlow,
  kTemperature,
  kText,
};

struct Context {
  std::uint32_t n;  // readout index
  const MeterIdentity& meter;
  // Where this meter's value of the record stands at readout 0: a function of
  // its secondary address and of the record, so that no two meters send the
  // same readout, nor one meter's readouts another's a few polls later; not
  // even two that share an identification number, as real meters of other
  // makers or media would not.
  std::int64_t shift;
};

// The position of the record's value in its sequence.
constexpr std::int64_t At(const Context& c) { return std::int64_t{c.n} + c.shift; }

constexpr std::int64_t kShiftSpan = 100000;

// Dates move a day a readout; within ten years of their first.
constexpr std::int64_t DayShift(const Context& c) { return std::int64_t{c.n} + c.shift % 3650; }

// SplitMix64 of the secondary address and the record's place. The fields
// beside the identification number count by how they differ from the
// default meter's, whose values stay where they always were.
std::int64_t MeterShift(const MeterIdentity& meter, std::size_t record) {
  const std::uint64_t identification = meter.identification % 100000000u;
  const MeterIdentity standard;
  const std::uint64_t fields =
      static_cast<std::uint64_t>(meter.manufacturer ^ standard.manufacturer) |
      static_cast<std::uint64_t>(meter.version ^ standard.version) << 16 |
      static_cast<std::uint64_t>(meter.medium ^ standard.medium) << 24;
  std::uint64_t x = ((identification << 8 | record) ^ fields << 32) + 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  return static_cast<std::int64_t>(x % kShiftSpan);
}

using ValueOf = std::int64_t (*)(const Context&);

struct RecordDefinition {
  std::array<std::uint8_t, 3> head;  // DIF, DIFE, VIF and VIFE bytes that open the record
  std::uint8_t headLength;
  Encoding encoding;
  Rule rule;
  std::uint8_t slot;  // register number, or date number for kText
  ValueOf value;      // BCD and integers: the number; dates: days, date-times: minutes since 2000
};

constexpr std::int64_t Rising(std::int64_t base, std::int64_t step, std::int64_t n) {
  return base + step * n;
}

// Stays in [base, base + span) and, with a step that is no multiple of span,
// changes from each readout to the next.
constexpr std::int64_t Moving(std::int64_t base, std::int64_t step, std::int64_t span,
                              std::int64_t n) {
  return base + (step * n) % span;
}

constexpr std::int64_t kEpochDays = DaysFromCivil(2000, 1, 1);
constexpr std::int64_t kCenturyDays = DaysFromCivil(2100, 1, 1) - kEpochDays;
constexpr std::int64_t kMinutesPerDay = 24 * 60;

constexpr std::int64_t Day(int year, unsigned month, unsigned day) {
  return DaysFromCivil(year, month, day) - kEpochDays;
}

constexpr std::int64_t Minute(int year, unsigned month, unsigned day, int hour, int minute) {
  return Day(year, month, day) * kMinutesPerDay + hour * 60 + minute;
}

constexpr std::int64_t FlowTemperature(std::int64_t n) { return Moving(6000, 37, 500, n); }
constexpr std::int64_t ReturnTemperature(std::int64_t n) { return Moving(4000, 23, 400, n); }

// The record set, in the order the driver searches it. Every VIF chosen here
// scales by a non-negative power of ten, so the expected floats are exact
// products rounded once; together they sit on both sides of each unit change
// (energy 05/06, volume 12/13 and 15/16, power 2D/2E).
constexpr std::array<RecordDefinition, kRecordCount> kRecords{{
    // enhanced identification: the last six digits of the identification number
    {{0x0B, 0x79}, 2, Encoding::kBcd6, Rule::kIdentification, 0,
     [](const Context& c) -> std::int64_t { return c.meter.identification % 1000000; }},
    // energy, storage 0, 10 Wh
    {{0x0E, 0x04}, 2, Encoding::kBcd12, Rule::kEnergy, 1,
     [](const Context& c) { return Rising(1234567, 1237, At(c)); }},
    // energy, storage 1, 10 kWh
    {{0x4E, 0x07}, 2, Encoding::kBcd12, Rule::kEnergy, 2,
     [](const Context& c) { return Rising(98765, 3, At(c)); }},
    // volume, storage 0, litres
    {{0x0E, 0x13}, 2, Encoding::kBcd12, Rule::kVolume, 3,
     [](const Context& c) { return Rising(2345678, 321, At(c)); }},
    // volume, storage 1, m³
    {{0x4E, 0x16}, 2, Encoding::kBcd12, Rule::kVolume, 4,
     [](const Context& c) { return Rising(4321, 1, At(c)); }},
    // volume, tariff 1 (DIFE 10), 100 mL
    {{0x8E, 0x10, 0x12}, 3, Encoding::kBcd12, Rule::kVolume, 5,
     [](const Context& c) { return Rising(345678, 29, At(c)); }},
    // flow temperature, 0.01 °C
    {{0x02, 0x59}, 2, Encoding::kInt16, Rule::kTemperature, 6,
     [](const Context& c) { return FlowTemperature(At(c)); }},
    // return temperature, 0.01 °C
    {{0x02, 0x5D}, 2, Encoding::kInt16, Rule::kTemperature, 7,
     [](const Context& c) { return ReturnTemperature(At(c)); }},
    // temperature difference, 0.01 K
    {{0x02, 0x61}, 2, Encoding::kInt16, Rule::kTemperature, 8,
     [](const Context& c) { return FlowTemperature(At(c)) - ReturnTemperature(At(c)); }},
    // volume flow, L/h
    {{0x0B, 0x3B}, 2, Encoding::kBcd6, Rule::kFlow, 9,
     [](const Context& c) { return Moving(1200, 53, 800, At(c)); }},
    // power, W
    {{0x0C, 0x2B}, 2, Encoding::kBcd8, Rule::kPower, 10,
     [](const Context& c) { return Moving(45000, 1237, 10000, At(c)); }},
    // date, storage 8
    {{0x82, 0x04, 0x6C}, 3, Encoding::kDate, Rule::kText, 0,
     [](const Context& c) { return Day(2024, 1, 31) + DayShift(c); }},
    // energy, storage 8, kWh
    {{0x8C, 0x04, 0x06}, 3, Encoding::kBcd8, Rule::kEnergy, 11,
     [](const Context& c) { return Rising(11234, 5, At(c)); }},
    // energy, storage 9, 100 Wh
    {{0xCC, 0x04, 0x05}, 3, Encoding::kBcd8, Rule::kEnergy, 12,
     [](const Context& c) { return Rising(87654, 11, At(c)); }},
    // volume, storage 8, litres
    {{0x8C, 0x04, 0x13}, 3, Encoding::kBcd8, Rule::kVolume, 13,
     [](const Context& c) { return Rising(1876543, 111, At(c)); }},
    // volume, storage 9, 100 L
    {{0xCC, 0x04, 0x15}, 3, Encoding::kBcd8, Rule::kVolume, 14,
     [](const Context& c) { return Rising(23456, 7, At(c)); }},
    // volume, storage 10, m³
    {{0x8C, 0x05, 0x16}, 3, Encoding::kBcd8, Rule::kVolume, 15,
     [](const Context& c) { return Rising(3456, 1, At(c)); }},
    // power, storage 1, kW
    {{0x4B, 0x2E}, 2, Encoding::kBcd6, Rule::kPower, 16,
     [](const Context& c) { return Moving(123, 7, 50, At(c)); }},
    // date and time, storage 1
    {{0x44, 0x6D}, 2, Encoding::kDateTime, Rule::kText, 1,
     [](const Context& c) { return Minute(2024, 2, 29, 23, 45) + At(c); }},
    // power, storage 2, 100 W
    {{0x8B, 0x01, 0x2D}, 3, Encoding::kBcd6, Rule::kPower, 17,
     [](const Context& c) { return Moving(432, 7, 100, At(c)); }},
    // date and time, storage 2
    {{0x84, 0x01, 0x6D}, 3, Encoding::kDateTime, Rule::kText, 2,
     [](const Context& c) { return Minute(2023, 12, 31, 23, 30) + 7 * At(c); }},
    // maximum power, storage 2, kW
    {{0x9B, 0x01, 0x2E}, 3, Encoding::kBcd6, Rule::kPower, 18,
     [](const Context& c) { return Moving(234, 3, 20, At(c)); }},
    // date and time of the maximum, storage 2
    {{0x94, 0x01, 0x6D}, 3, Encoding::kDateTime, Rule::kText, 3,
     [](const Context& c) { return Minute(2023, 12, 15, 14, 5) + 13 * At(c); }},
    // date and time, storage 0 (the meter's clock)
    {{0x04, 0x6D}, 2, Encoding::kDateTime, Rule::kText, 4,
     [](const Context& c) { return Minute(2024, 3, 15, 10, 30) + At(c); }},
    // operating time, hours
    {{0x0B, 0x26}, 2, Encoding::kBcd6, Rule::kInteger, 19,
     [](const Context& c) { return Rising(12345, 1, At(c)); }},
    // bus (primary) address
    {{0x01, 0x7A}, 2, Encoding::kInt8, Rule::kInteger, 20,
     [](const Context& c) -> std::int64_t { return c.meter.primaryAddress; }},
    // error flags
    {{0x0B, 0xFD, 0x17}, 3, Encoding::kBcd6, Rule::kInteger, 21,
     [](const Context& c) -> std::int64_t { return At(c) % 8; }},
    // operating time, hours, storage 24
    {{0x8B, 0x0C, 0x26}, 3, Encoding::kBcd6, Rule::kInteger, 22,
     [](const Context& c) { return Rising(11111, 1, At(c)); }},
    // date and time, storage 24
    {{0x84, 0x0C, 0x6D}, 3, Encoding::kDateTime, Rule::kText, 5,
     [](const Context& c) { return Minute(2022, 6, 30, 12, 0) + 60 * At(c); }},
    // date, storage 16
    {{0x82, 0x08, 0x6C}, 3, Encoding::kDate, Rule::kText, 6,
     [](const Context& c) { return Day(2023, 6, 30) + DayShift(c); }},
    // date, storage 17
    {{0xC2, 0x08, 0x6C}, 3, Encoding::kDate, Rule::kText, 7,
     [](const Context& c) { return Day(2023, 5, 31) + DayShift(c); }},
    // digital input
    {{0x0C, 0xFD, 0x1B}, 3, Encoding::kBcd8, Rule::kInteger, 23,
     [](const Context& c) -> std::int64_t { return At(c) % 2; }},
}};

constexpr std::size_t ValueSize(Encoding encoding) {
  switch (encoding) {
    case Encoding::kBcd6: return 3;
    case Encoding::kBcd8: return 4;
    case Encoding::kBcd12: return 6;
    case Encoding::kInt8: return 1;
    case Encoding::kInt16: return 2;
    case Encoding::kDate: return 2;
    case Encoding::kDateTime: return 4;
  }
  return 0;
}

constexpr std::size_t RecordBytes() {
  std::size_t total = 0;
  for (const auto& record : kRecords) total += record.headLength + ValueSize(record.encoding);
  return total;
}
static_assert(RecordBytes() == kRecordBytes);

// Counters roll over like a meter's display; clocks stay inside 2000-2099,
// the years a two-digit date field can tell.
std::int64_t Wrap(Encoding encoding, std::int64_t value) {
  switch (encoding) {
    case Encoding::kBcd6: return value % 1000000;
    case Encoding::kBcd8: return value % 100000000;
    case Encoding::kBcd12: return value % 1000000000000;
    case Encoding::kInt8: return value & 0xFF;
    case Encoding::kInt16: return value;
    case Encoding::kDate: return value % kCenturyDays;
    case Encoding::kDateTime: return value % (kCenturyDays * kMinutesPerDay);
  }
  return value;
}

void AppendBcd(std::vector<std::uint8_t>& out, std::int64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>((value % 10) | ((value / 10 % 10) << 4)));
    value /= 100;
  }
}

// EN 13757-3 type G: day and the year's low three bits in the first byte,
// month and the year's high four bits in the second.
void AppendDate(std::vector<std::uint8_t>& out, const CivilDate& date) {
  const unsigned year = static_cast<unsigned>(date.year - 2000);
  out.push_back(static_cast<std::uint8_t>(date.day | ((year & 0x07) << 5)));
  out.push_back(static_cast<std::uint8_t>(date.month | ((year >> 3) << 4)));
}

CivilDate DateOf(std::int64_t days) { return CivilFromDays(kEpochDays + days); }

void AppendValue(std::vector<std::uint8_t>& out, Encoding encoding, std::int64_t value) {
  switch (encoding) {
    case Encoding::kBcd6:
    case Encoding::kBcd8:
    case Encoding::kBcd12:
      AppendBcd(out, value, ValueSize(encoding));
      return;
    case Encoding::kInt8:
      out.push_back(static_cast<std::uint8_t>(value));
      return;
    case Encoding::kInt16: {
      const auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
      out.push_back(static_cast<std::uint8_t>(raw & 0xFF));
      out.push_back(static_cast<std::uint8_t>(raw >> 8));
      return;
    }
    case Encoding::kDate:
      AppendDate(out, DateOf(value));
      return;
    case Encoding::kDateTime:
      // Type F: minute, hour (their flag bits clear: valid, standard time), then type G.
      out.push_back(static_cast<std::uint8_t>(value % 60));
      out.push_back(static_cast<std::uint8_t>(value % kMinutesPerDay / 60));
      AppendDate(out, DateOf(value / kMinutesPerDay));
      return;
  }
}

std::string DateText(Encoding encoding, std::int64_t value) {
  char text[32];
  if (encoding == Encoding::kDate) {
    const CivilDate date = DateOf(value);
    std::snprintf(text, sizeof text, "%02d-%02u-%02u", date.year - 2000, date.month, date.day);
  } else {
    const CivilDate date = DateOf(value / kMinutesPerDay);
    std::snprintf(text, sizeof text, "%02d-%02u-%02u %02d:%02d", date.year - 2000, date.month,
                  date.day, static_cast<int>(value % kMinutesPerDay / 60),
                  static_cast<int>(value % 60));
  }
  return text;
}

struct Scale {
  int exponent;
  std::int32_t unitFactor;
};

// The driver's reading of the VIF: the unit's power of ten relative to the
// quantity's smallest unit (Wh, mL, W, L/h) and the factor it reports.
Scale ScaleOf(Rule rule, std::uint8_t vif) {
  switch (rule) {
    case Rule::kEnergy:
      return vif < 6 ? Scale{vif - 3, 1} : Scale{vif - 6, 1000};
    case Rule::kVolume:
      if (vif < 19) return {vif - 16, 1};
      return vif < 22 ? Scale{vif - 19, 1000} : Scale{vif - 22, 1000000};
    case Rule::kPower:
      return vif < 46 ? Scale{vif - 43, 1} : Scale{vif - 46, 1000};
    case Rule::kFlow:
      return vif < 60 ? Scale{vif - 59, 1} : Scale{vif - 62, 1000};
    default:
      return {0, 1};
  }
}

RegisterReading ExpectedRegister(const RecordDefinition& record, std::int64_t value) {
  RegisterReading reading;
  switch (record.rule) {
    case Rule::kIdentification:
      reading.intValue = static_cast<std::int32_t>(value);
      reading.unitFactor = 1;
      break;
    case Rule::kInteger:
      reading.intValue = static_cast<std::int32_t>(value);
      break;
    case Rule::kTemperature:
      // Hundredths through the single-precision constant 0.01f, as the driver multiplies.
      reading.isFloat = true;
      reading.floatValue = static_cast<float>(static_cast<double>(value) * double{0.01f});
      reading.unitFactor = 1;
      break;
    default: {
      const Scale scale = ScaleOf(record.rule, record.head[record.headLength - 1u]);
      reading.isFloat = true;
      reading.floatValue =
          static_cast<float>(static_cast<double>(value) * std::pow(10.0, scale.exponent));
      reading.unitFactor = scale.unitFactor;
      break;
    }
  }
  return reading;
}

}  // namespace

namespace {

// The 12-byte fixed data header of CI 72 for readout `index`.
std::vector<std::uint8_t> FixedDataHeader(const MeterIdentity& meter, std::uint8_t accessNumber) {
  std::vector<std::uint8_t> data;
  data.reserve(12 + kRecordBytes + 1);
  const std::uint32_t identification = DecimalToBcd(meter.identification % 100000000u);
  for (int shift = 0; shift < 32; shift += 8) {
    data.push_back(static_cast<std::uint8_t>(identification >> shift));
  }
  data.push_back(static_cast<std::uint8_t>(meter.manufacturer & 0xFF));
  data.push_back(static_cast<std::uint8_t>(meter.manufacturer >> 8));
  data.push_back(meter.version);
  data.push_back(meter.medium);
  data.push_back(accessNumber);
  data.push_back(0x00);  // status: no error
  data.push_back(0x00);  // signature: no encryption
  data.push_back(0x00);
  return data;
}

// DIF with the storage number's lowest bit, then as many DIFEs as the
// storage number needs (four more bits each).
void AppendStorageHead(std::vector<std::uint8_t>& out, std::uint8_t dataField,
                       std::uint32_t storage) {
  std::uint32_t rest = storage >> 1;
  out.push_back(static_cast<std::uint8_t>(dataField | (storage & 1) << 6 | (rest ? 0x80 : 0)));
  while (rest != 0) {
    const std::uint32_t bits = rest & 0x0F;
    rest >>= 4;
    out.push_back(static_cast<std::uint8_t>(bits | (rest ? 0x80 : 0)));
  }
}

constexpr std::uint8_t kDataFieldDate = 0x02;  // 16 bits, with VIF 6C a type G date
constexpr std::uint8_t kDataFieldBcd8 = 0x0C;
constexpr std::uint8_t kVifDate = 0x6C;
constexpr std::uint8_t kVifEnergyKwh = 0x06;

// Month-end values, one storage number each: the older the lower.
void AppendHistoricRecords(std::vector<std::uint8_t>& data, const MeterIdentity& meter,
                           std::uint32_t index, std::uint32_t telegram) {
  const Context context{index, meter, MeterShift(meter, 64)};
  for (std::uint32_t k = 0; k < kHistoricValuesPerTelegram; ++k) {
    const std::uint32_t storage =
        kFirstHistoricStorage + kHistoricValuesPerTelegram * (telegram - 2) + k;
    const std::int64_t age = storage - kFirstHistoricStorage;
    AppendStorageHead(data, kDataFieldDate, storage);
    data.push_back(kVifDate);
    AppendValue(data, Encoding::kDate,
                Wrap(Encoding::kDate, Day(2023, 12, 31) - 30 * age + DayShift(context)));
    AppendStorageHead(data, kDataFieldBcd8, storage);
    data.push_back(kVifEnergyKwh);
    AppendValue(data, Encoding::kBcd8,
                Wrap(Encoding::kBcd8, Rising(500000, 1, At(context)) - 250 * age));
  }
}

}  // namespace

MeterReadout BuildReadout(const MeterIdentity& meter, std::uint32_t index) {
  return BuildTelegram(meter, index, 1, 1);
}

MeterReadout BuildTelegram(const MeterIdentity& meter, std::uint32_t index,
                           std::uint32_t telegram, std::uint32_t count) {
  MeterReadout readout;
  readout.index = index;
  readout.accessNumber = static_cast<std::uint8_t>(index + 1);
  std::vector<std::uint8_t> data = FixedDataHeader(meter, readout.accessNumber);

  if (telegram <= 1) {
    for (std::size_t r = 0; r < kRecords.size(); ++r) {
      const RecordDefinition& record = kRecords[r];
      const Context context{index, meter, MeterShift(meter, r)};
      const std::int64_t value = Wrap(record.encoding, record.value(context));
      data.insert(data.end(), record.head.begin(), record.head.begin() + record.headLength);
      AppendValue(data, record.encoding, value);
      if (record.rule == Rule::kText) {
        readout.readings.dates[record.slot] = DateText(record.encoding, value);
      } else {
        readout.readings.registers[record.slot] = ExpectedRegister(record, value);
      }
    }
  } else {
    AppendHistoricRecords(data, meter, index, telegram);
  }
  if (telegram < count) data.push_back(kMoreRecordsFollow);

  // RSP_UD from the slave (C 08) at its primary address, variable data structure (CI 72).
  readout.frame = EncodeFrame(MakeLongFrame(0x08, meter.primaryAddress, 0x72, data));
  return readout;
}

}  // namespace kv::sim
