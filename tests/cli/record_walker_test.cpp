// The record walker over data records built from the EN 13757-3 tables: the
// DIF's data fields and function field, the DIFE chain, the primary VIF
// table and the FB and FD extension tables, the combinable VIFEs, the value
// types, and the special functions.
#include "tools/records/record_walker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbus/sample_telegrams.h"

namespace kv::records {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fn = RecordFunction;

// One row of the tables below: the bytes of a single complete record, and what WalkRecords must
// make of them. The expectations follow the order in which a record is read: DIF and DIFEs first,
// then VIF and VIFEs, then the value. The rows are positional initialisers, so a new field belongs
// at the end with a default, as notes has, or every row has to change.
struct RecordCase {
  const char* name;
  Bytes bytes;  // one data record
  // The name of the data field, the low four bits of the DIF. It fixes how many value bytes follow
  // and how they are coded, except for "variable", where the first byte behind the VIF block
  // decides both.
  const char* field;
  Fn function;
  // Wider than tariff and subunit because it grows fastest: the DIF gives one bit and each DIFE
  // four more, so the ten DIFEs a record may have make 41 bits. Ten DIFEs give the tariff 20 bits
  // and the subunit 10, which fit in 32.
  std::uint64_t storage;
  std::uint32_t tariff;
  std::uint32_t subunit;
  const char* quantity;
  // The unit after the VIFEs have acted on it: a "per hour" VIFE turns m³ into m³/h, and a
  // limit-exceed counter drops the W of its power VIF altogether.
  const char* unit;
  // The power of ten over the whole VIF block, so the VIF's own exponent plus that of a correction
  // factor. The text already has it applied: int16 300 at scale -1 is expected as "30.0", not
  // "300".
  int scale;
  const char* text;  // the value as the table shows it
  std::vector<std::string> notes = {};  // the VIFEs' notes, then the value's
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RecordCase. Without it a failing case would be printed as a dump of the struct's raw bytes
// instead of its name.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

// One row or more for each data field code from 0 to E. Values arrive least significant byte
// first: 50 02 00 is BCD 000250, and at scale -3 it reads 0.250. Trailing zeros stay, since they
// show the meter's resolution. An F in the top BCD digit is a minus sign, so 78 56 34 F2 is
// -2345678, shown as -2345.678, while another non-decimal digit leaves the digits as sent, with a
// note. In variable data the LVAR byte picks the type: 05 is five characters, C2 two bytes of
// positive BCD, D2 negative, E3 three binary bytes.
const RecordCase kDataFields[] = {
    {"Int8", {0x01, 0xFD, 0x08, 0x2A}, "int8", Fn::kInstantaneous, 0, 0, 0, "access number", "", 0, "42"},
    {"Int8IsSigned", {0x01, 0x3B, 0xFE}, "int8", Fn::kInstantaneous, 0, 0, 0, "volume flow", "m\u00B3/h", -3,
     "-0.002"},
    {"Int16TenthsOfADegree", {0x02, 0x5A, 0x2C, 0x01}, "int16", Fn::kInstantaneous, 0, 0, 0, "flow temperature",
     "\u00B0C", -1, "30.0"},
    {"Int24", {0x03, 0x13, 0x40, 0xE2, 0x01}, "int24", Fn::kInstantaneous, 0, 0, 0, "volume", "m\u00B3", -3,
     "123.456"},
    {"Int32Negative", {0x04, 0x2B, 0xFE, 0xFF, 0xFF, 0xFF}, "int32", Fn::kInstantaneous, 0, 0, 0, "power", "W", 0,
     "-2"},
    {"Real32", {0x05, 0x2E, 0x00, 0x00, 0xC0, 0x3F}, "real32", Fn::kInstantaneous, 0, 0, 0, "power", "W", 3, "1500"},
    {"Real32WithItsOwnDigits", {0x05, 0x5B, 0xE1, 0x7A, 0x71, 0x42}, "real32", Fn::kInstantaneous, 0, 0, 0,
     "flow temperature", "\u00B0C", 0, "60.37"},
    {"Int48", {0x06, 0x03, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, "int48", Fn::kInstantaneous, 0, 0, 0, "energy",
     "Wh", 0, "4294967297"},
    {"Int64", {0x07, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "int64", Fn::kInstantaneous, 0, 0, 0,
     "energy", "Wh", 0, "-1"},
    {"SelectionForReadout", {0x08, 0x06}, "selection", Fn::kInstantaneous, 0, 0, 0, "energy", "Wh", 3, "",
     {"selection for readout"}},
    {"NoData", {0x00, 0x13}, "none", Fn::kInstantaneous, 0, 0, 0, "volume", "m\u00B3", -3, "", {"no data"}},
    {"Bcd2", {0x09, 0xFD, 0x0E, 0x12}, "BCD 2", Fn::kInstantaneous, 0, 0, 0, "firmware version", "", 0, "12"},
    {"Bcd4", {0x0A, 0xFD, 0x0F, 0x01, 0x02}, "BCD 4", Fn::kInstantaneous, 0, 0, 0, "software version", "", 0,
     "201"},
    {"Bcd6", {0x0B, 0x3B, 0x50, 0x02, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "volume flow", "m\u00B3/h", -3,
     "0.250"},
    {"Bcd8", {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "fabrication number", "", 0,
     "12345678"},
    {"Bcd12", {0x0E, 0x06, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00}, "BCD 12", Fn::kInstantaneous, 0, 0, 0, "energy",
     "Wh", 3, "123456789000"},
    {"BcdSignDigitF", {0x0C, 0x13, 0x78, 0x56, 0x34, 0xF2}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3", -3, "-2345.678"},
    {"BcdInvalidDigitShownAsSent", {0x0B, 0x3B, 0x5A, 0x02, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0,
     "volume flow", "m\u00B3/h", -3, "00025A", {"invalid BCD digit"}},
    {"BcdZeroKeepsItsPlaces", {0x0A, 0x5A, 0x00, 0x00}, "BCD 4", Fn::kInstantaneous, 0, 0, 0, "flow temperature",
     "\u00B0C", -1, "0.0"},
    {"VariableText", {0x0D, 0xFD, 0x11, 0x05, 0x45, 0x44, 0x43, 0x42, 0x41}, "variable", Fn::kInstantaneous, 0, 0, 0,
     "customer", "", 0, "ABCDE"},
    {"VariablePositiveBcd", {0x0D, 0x13, 0xC2, 0x34, 0x12}, "variable", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3", -3, "1.234"},
    {"VariableNegativeBcd", {0x0D, 0x13, 0xD2, 0x34, 0x12}, "variable", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3", -3, "-1.234"},
    {"VariableBinary", {0x0D, 0xFD, 0x0B, 0xE3, 0x01, 0x02, 0x03}, "variable", Fn::kInstantaneous, 0, 0, 0,
     "parameter set identification", "", 0, "01 02 03", {"binary"}},
    {"VariableEmptyText", {0x0D, 0xFD, 0x10, 0x00}, "variable", Fn::kInstantaneous, 0, 0, 0, "customer location",
     "", 0, ""},
};

// Bits 4 and 5 of the DIF choose the function: 0B is instantaneous, 1B maximum, 2B minimum, 3B
// during error. Bit 6 is the lowest storage bit, so 4B means storage 1. A DIFE carries four
// storage bits, two tariff bits and one subunit bit, placed above those already read: in 8C 04 the
// DIF gives storage bit 0 and the DIFE's 4 counts double, which makes storage 8.
const RecordCase kFunctionAndExtensions[] = {
    {"Maximum", {0x1B, 0x2B, 0x00, 0x12, 0x00}, "BCD 6", Fn::kMaximum, 0, 0, 0, "power", "W", 0, "1200"},
    {"Minimum", {0x2B, 0x2B, 0x00, 0x12, 0x00}, "BCD 6", Fn::kMinimum, 0, 0, 0, "power", "W", 0, "1200"},
    {"DuringError", {0x3B, 0x2B, 0x00, 0x12, 0x00}, "BCD 6", Fn::kDuringError, 0, 0, 0, "power", "W", 0, "1200"},
    {"StorageBitOfTheDif", {0x4B, 0x2B, 0x00, 0x12, 0x00}, "BCD 6", Fn::kInstantaneous, 1, 0, 0, "power", "W", 0,
     "1200"},
    {"OneDifeStorage8", {0x8C, 0x04, 0x06, 0x34, 0x12, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 8, 0, 0, "energy",
     "Wh", 3, "1234000"},
    {"OneDifeTariff1", {0x8E, 0x10, 0x12, 0x78, 0x56, 0x34, 0x00, 0x00, 0x00}, "BCD 12", Fn::kInstantaneous, 0, 1, 0,
     "volume", "m\u00B3", -4, "34.5678"},
    {"OneDifeSubunit1", {0x8E, 0x40, 0x16, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00}, "BCD 12", Fn::kInstantaneous, 0, 0, 1,
     "volume", "m\u00B3", 0, "12345"},
    // Storage 1 + 15·2 + 10·32, tariff 1 + 3·4, subunit 0 + 1·2.
    {"TwoDifes", {0xCC, 0x9F, 0x7A, 0x2B, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 351, 13, 2, "power",
     "W", 0, "1"},
};

// Most rows carry the value 1, so the text shows the scale by itself. The low bits of the VIF
// select the exponent against a base that differs by quantity: energy 07 is 10^(7-3) Wh, hence
// 10000, while volume 13 is 10^(3-6) m³, hence 0.001. For times the low two bits select the unit
// instead: 22 is hours, 27 days, 71 minutes, 74 seconds. Very small results change to exponent
// notation: 0.0001 is still written out, 10^-6 becomes 1e-06.
const RecordCase kPrimaryVifs[] = {
    {"EnergyWattHours", {0x0C, 0x03, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "energy", "Wh", 0,
     "1"},
    {"EnergyTenKiloWattHours", {0x0C, 0x07, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "energy",
     "Wh", 4, "10000"},
    {"EnergyJoules", {0x0C, 0x0E, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "energy", "J", 6,
     "1000000"},
    {"VolumeLitres", {0x0C, 0x13, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "volume", "m\u00B3",
     -3, "0.001"},
    {"Mass", {0x0C, 0x1B, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "mass", "kg", 0, "1"},
    {"OnTimeHours", {0x0B, 0x22, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "on time", "h", 0, "1"},
    {"OperatingTimeDays", {0x0B, 0x27, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "operating time", "d",
     0, "1"},
    {"PowerKiloWatts", {0x0B, 0x2E, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "power", "W", 3, "1000"},
    {"PowerJoulesPerHour", {0x0B, 0x33, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "power", "J/h", 3,
     "1000"},
    {"VolumeFlowPerHour", {0x0B, 0x3E, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "volume flow",
     "m\u00B3/h", 0, "1"},
    {"VolumeFlowPerMinute", {0x0B, 0x43, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "volume flow",
     "m\u00B3/min", -4, "0.0001"},
    {"VolumeFlowPerSecond", {0x0B, 0x4B, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "volume flow",
     "m\u00B3/s", -6, "1e-06"},
    {"MassFlow", {0x0B, 0x53, 0x01, 0x00, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "mass flow", "kg/h", 0, "1"},
    {"FlowTemperature", {0x02, 0x59, 0x29, 0x09}, "int16", Fn::kInstantaneous, 0, 0, 0, "flow temperature",
     "\u00B0C", -2, "23.45"},
    {"ReturnTemperature", {0x02, 0x5D, 0x38, 0xFF}, "int16", Fn::kInstantaneous, 0, 0, 0, "return temperature",
     "\u00B0C", -2, "-2.00"},
    {"TemperatureDifference", {0x02, 0x61, 0x8D, 0x09}, "int16", Fn::kInstantaneous, 0, 0, 0,
     "temperature difference", "K", -2, "24.45"},
    {"ExternalTemperature", {0x02, 0x65, 0x8D, 0x09}, "int16", Fn::kInstantaneous, 0, 0, 0, "external temperature",
     "\u00B0C", -2, "24.45"},
    {"Pressure", {0x02, 0x69, 0x2C, 0x01}, "int16", Fn::kInstantaneous, 0, 0, 0, "pressure", "bar", -2, "3.00"},
    {"UnitsForHca", {0x02, 0x6E, 0x2C, 0x01}, "int16", Fn::kInstantaneous, 0, 0, 0, "units for H.C.A.", "", 0,
     "300"},
    {"AveragingDuration", {0x01, 0x71, 0x0F}, "int8", Fn::kInstantaneous, 0, 0, 0, "averaging duration", "min", 0,
     "15"},
    {"ActualityDuration", {0x01, 0x74, 0x0F}, "int8", Fn::kInstantaneous, 0, 0, 0, "actuality duration", "s", 0,
     "15"},
    {"EnhancedIdentification", {0x0B, 0x79, 0x56, 0x34, 0x12}, "BCD 6", Fn::kInstantaneous, 0, 0, 0,
     "enhanced identification", "", 0, "123456"},
    {"BusAddress", {0x01, 0x7A, 0x05}, "int8", Fn::kInstantaneous, 0, 0, 0, "bus address", "", 0, "5"},
    {"AnyVif", {0x0C, 0x7E, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "any VIF", "", 0, "1"},
    {"ManufacturerVif", {0x0C, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0,
     "manufacturer specific", "", 0, "1", {"manufacturer specific VIFEs 01"}},
    // The text stands right behind the VIF, its last character first; the
    // VIFEs of FC follow it.
    {"PlainTextUnit", {0x0B, 0x7C, 0x03, 0x68, 0x57, 0x6B, 0x45, 0x23, 0x01}, "BCD 6", Fn::kInstantaneous, 0, 0, 0,
     "plain-text unit", "kWh", 0, "12345"},
    {"PlainTextUnitOutsideAscii", {0x01, 0x7C, 0x02, 0xB0, 0x43, 0x05}, "int8", Fn::kInstantaneous, 0, 0, 0,
     "plain-text unit", "C\\xB0", 0, "5"},
    {"PlainTextUnitWithAFactor", {0x0B, 0xFC, 0x03, 0x68, 0x57, 0x6B, 0x74, 0x45, 0x23, 0x01}, "BCD 6",
     Fn::kInstantaneous, 0, 0, 0, "plain-text unit", "kWh", -2, "123.45", {"correction factor 10^-2"}},
    // A text whose last byte has the extension bit is no VIFE: the VIFE is
    // the byte behind the text.
    {"PlainTextUnitEndingInAByteWithTheTopBit", {0x01, 0xFC, 0x01, 0xB0, 0x73, 0x07}, "int8", Fn::kInstantaneous, 0,
     0, 0, "plain-text unit", "\\xB0", -3, "0.007", {"correction factor 10^-3"}},
};

// The VIF says date or date and time, and the data field's size picks the layout: two bytes type
// G, three type J, four type F, six type I. In 3F 1C the day is 3F & 1F = 31, the month 1C & 0F =
// 12, and the year joins the top three bits of the first byte (1) with the top four of the second
// (8) to give 9, so 2009-12-31. All zeros mean that no date was set and get a note other than the
// one for an impossible month or day.
const RecordCase kTimePoints[] = {
    {"DateTypeG", {0x02, 0x6C, 0x3F, 0x1C}, "int16", Fn::kInstantaneous, 0, 0, 0, "date", "", 0, "2009-12-31"},
    {"DateTimeTypeF", {0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}, "int32", Fn::kInstantaneous, 0, 0, 0, "date and time", "",
     0, "2009-12-31 23:59"},
    {"DateTimeFlags", {0x04, 0x6D, 0xBB, 0x97, 0x3F, 0x1C}, "int32", Fn::kInstantaneous, 0, 0, 0, "date and time", "",
     0, "2009-12-31 23:59", {"time invalid", "summer time"}},
    {"DateAllZeroIsNoDate", {0x02, 0x6C, 0x00, 0x00}, "int16", Fn::kInstantaneous, 0, 0, 0, "date", "", 0,
     "2000-00-00", {"no date"}},
    {"DateWithMonthThirteen", {0x02, 0x6C, 0x21, 0x1D}, "int16", Fn::kInstantaneous, 0, 0, 0, "date", "", 0,
     "2009-13-01", {"invalid date"}},
    {"DateTimeAllZeroIsNoDate", {0x04, 0x6D, 0x00, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0,
     "date and time", "", 0, "2000-00-00 00:00", {"no date"}},
    {"DateTimeWithDayZero", {0x04, 0x6D, 0x00, 0x0C, 0x20, 0x1C}, "int32", Fn::kInstantaneous, 0, 0, 0,
     "date and time", "", 0, "2009-12-00 12:00", {"invalid date"}},
    {"DateTimeHundredYear", {0x04, 0x6D, 0x00, 0x2C, 0x21, 0x23}, "int32", Fn::kInstantaneous, 0, 0, 0,
     "date and time", "", 0, "2017-03-01 12:00"},
    {"DateTimeSecondsTypeI", {0x06, 0x6D, 0x1E, 0x1E, 0x17, 0x3F, 0x1C, 0x00}, "int48", Fn::kInstantaneous, 0, 0, 0,
     "date and time", "", 0, "2009-12-31 23:30:30"},
    {"TimeOfDayTypeJ", {0x03, 0x6D, 0x1E, 0x1E, 0x17}, "int24", Fn::kInstantaneous, 0, 0, 0, "date and time", "", 0,
     "23:30:30"},
    {"BatteryChange", {0x04, 0xFD, 0x70, 0x00, 0x0C, 0x21, 0x23}, "int32", Fn::kInstantaneous, 0, 0, 0,
     "date and time of battery change", "", 0, "2017-03-01 12:00"},
    {"StartDateOf", {0x42, 0xEC, 0x39, 0x21, 0x23}, "int16", Fn::kInstantaneous, 1, 0, 0, "date", "", 0, "2017-03-01",
     {"start date / time of"}},
};

// FD and FB say that the real code is in the next byte, which is looked up in a table of its own;
// the exponent again comes from its low bits, as in FD 48 for 10^(8-9) V. Flags in a binary field
// are shown in hex at the field's full width, but the same entry in BCD stays a plain number. The
// manufacturer is three letters of five bits: C4 2E is 2EC4, which splits into 11, 22 and 4, so
// KVD. A code absent from the table keeps its value and is named by its bytes.
const RecordCase kExtensionTables[] = {
    {"FdErrorFlags", {0x02, 0xFD, 0x17, 0x05, 0x00}, "int16", Fn::kInstantaneous, 0, 0, 0, "error flags", "", 0,
     "0x0005"},
    {"FdErrorFlagsInBcd", {0x0B, 0xFD, 0x17, 0x00, 0x01, 0x00}, "BCD 6", Fn::kInstantaneous, 0, 0, 0, "error flags",
     "", 0, "100"},
    {"FdDigitalInput", {0x01, 0xFD, 0x1B, 0x03}, "int8", Fn::kInstantaneous, 0, 0, 0, "digital input", "", 0, "0x03"},
    {"FdFirmwareVersion", {0x01, 0xFD, 0x0E, 0x07}, "int8", Fn::kInstantaneous, 0, 0, 0, "firmware version", "", 0,
     "7"},
    {"FdSoftwareVersion", {0x01, 0xFD, 0x0F, 0x02}, "int8", Fn::kInstantaneous, 0, 0, 0, "software version", "", 0,
     "2"},
    {"FdAccessNumber", {0x01, 0xFD, 0x08, 0xFF}, "int8", Fn::kInstantaneous, 0, 0, 0, "access number", "", 0, "-1"},
    {"FdMedium", {0x01, 0xFD, 0x09, 0x04}, "int8", Fn::kInstantaneous, 0, 0, 0, "medium", "", 0, "4"},
    {"FdManufacturer", {0x02, 0xFD, 0x0A, 0xC4, 0x2E}, "int16", Fn::kInstantaneous, 0, 0, 0, "manufacturer", "", 0,
     "KVD"},
    {"FdParameterSet", {0x02, 0xFD, 0x0B, 0x34, 0x12}, "int16", Fn::kInstantaneous, 0, 0, 0,
     "parameter set identification", "", 0, "4660"},
    {"FdDimensionless", {0x02, 0xFD, 0x3A, 0x34, 0x12}, "int16", Fn::kInstantaneous, 0, 0, 0, "dimensionless", "", 0,
     "4660"},
    {"FdVolts", {0x02, 0xFD, 0x48, 0xE6, 0x08}, "int16", Fn::kInstantaneous, 0, 0, 0, "voltage", "V", -1, "227.8"},
    {"FdAmperes", {0x02, 0xFD, 0x59, 0xE8, 0x03}, "int16", Fn::kInstantaneous, 0, 0, 0, "current", "A", -3,
     "1.000"},
    {"FdBaudRate", {0x02, 0xFD, 0x1C, 0x60, 0x09}, "int16", Fn::kInstantaneous, 0, 0, 0, "baud rate", "Bd", 0,
     "2400"},
    {"FdStorageIntervalMonths", {0x01, 0xFD, 0x28, 0x01}, "int8", Fn::kInstantaneous, 0, 0, 0, "storage interval",
     "months", 0, "1"},
    {"FdBatteryOperatingYears", {0x01, 0xFD, 0x6F, 0x0A}, "int8", Fn::kInstantaneous, 0, 0, 0,
     "operating time of the battery", "years", 0, "10"},
    {"FdNotInTheTable", {0x01, 0xFD, 0x7A, 0x01}, "int8", Fn::kInstantaneous, 0, 0, 0,
     "FD 7A (not in this tool's table)", "", 0, "1"},
    {"FbEnergyMegawattHours", {0x0C, 0xFB, 0x00, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0,
     "energy", "MWh", -1, "0.1"},
    {"FbEnergyGigajoules", {0x0C, 0xFB, 0x09, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "energy",
     "GJ", 0, "1"},
    {"FbVolumeHundredsOfCubicMetres", {0x0C, 0xFB, 0x10, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0,
     0, "volume", "m\u00B3", 2, "100"},
    {"FbFlowTemperatureFahrenheit", {0x02, 0xFB, 0x5A, 0x2C, 0x01}, "int16", Fn::kInstantaneous, 0, 0, 0,
     "flow temperature", "\u00B0F", -1, "30.0"},
    {"ExtensionWithoutItsEntry", {0x01, 0x7D, 0x05}, "int8", Fn::kInstantaneous, 0, 0, 0,
     "extension table FD without its entry", "", 0, "5"},
};

// A VIFE follows when the VIF has its top bit set, so volume 13 is sent as 93. Some VIFEs extend
// the unit, some shift the scale, and others just add a note. Correction factor 73 is 10^(3-6):
// with volume's own -3 the scale is -6, and the value 10 becomes 1.0e-05. Error VIFEs leave the
// value visible beside their note. Behind the manufacturer's FF the VIFEs lose their standard
// meaning, so the 22 there must not turn the unit into m³/h.
const RecordCase kCombinableVifes[] = {
    {"PerHour", {0x04, 0x93, 0x22, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3/h", -3, "0.010"},
    {"PerDay", {0x04, 0x93, 0x23, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3/d", -3, "0.010"},
    {"PerSecond", {0x04, 0x93, 0x20, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3/s", -3, "0.010"},
    {"PerMinute", {0x04, 0x93, 0x21, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3/min", -3, "0.010"},
    {"PerCubicMetre", {0x04, 0x83, 0x2D, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0, "energy",
     "Wh/m\u00B3", 0, "10"},
    {"PerKelvinLitre", {0x04, 0x83, 0x33, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0, 0, "energy",
     "Wh/(K\u00B7L)", 0, "10"},
    {"CorrectionFactorTimesAThousandth", {0x04, 0x93, 0x73, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0,
     0, "volume", "m\u00B3", -6, "1.0e-05", {"correction factor 10^-3"}},
    {"CorrectionFactorTimesAThousand", {0x04, 0x93, 0x7D, 0x0A, 0x00, 0x00, 0x00}, "int32", Fn::kInstantaneous, 0, 0,
     0, "volume", "m\u00B3", 0, "10", {"correction factor 10^3"}},
    {"NegativeContributions", {0x0C, 0x86, 0x3C, 0x34, 0x12, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0,
     "energy", "Wh", 3, "1234000", {"accumulation of the absolute value only of negative contributions"}},
    {"PositiveContributions", {0x0C, 0x86, 0x3B, 0x34, 0x12, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0,
     "energy", "Wh", 3, "1234000", {"accumulation only of positive contributions"}},
    {"ErrorNoData", {0x0C, 0x93, 0x15, 0x00, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3", -3, "0.000", {"error: no data available (undefined value)"}},
    {"ErrorOverflow", {0x0C, 0x93, 0x16, 0x99, 0x99, 0x99, 0x99}, "BCD 8", Fn::kInstantaneous, 0, 0, 0, "volume",
     "m\u00B3", -3, "99999.999", {"error: data overflow"}},
    {"UpperLimitExceeds", {0x01, 0xAB, 0x49, 0x03}, "int8", Fn::kInstantaneous, 0, 0, 0, "power", "", 0, "3",
     {"number of exceeds of the upper limit"}},
    {"DurationOfTheLastLowerLimitExceed", {0x01, 0xAB, 0x56, 0x03}, "int8", Fn::kInstantaneous, 0, 0, 0, "power", "h",
     0, "3", {"duration of the last lower limit exceed"}},
    {"ManufacturerVifeEndsTheChain", {0x0C, 0x93, 0xFF, 0x22, 0x01, 0x00, 0x00, 0x00}, "BCD 8", Fn::kInstantaneous, 0,
     0, 0, "volume", "m\u00B3", -3, "0.001", {"manufacturer specific VIFEs 22"}},
    {"FdEntryThenManufacturerVife", {0x02, 0xFD, 0x97, 0x7F, 0x01, 0x00}, "int16", Fn::kInstantaneous, 0, 0, 0,
     "error flags", "", 0, "0x0001", {"manufacturer specific"}},
    {"FdEntryThenPerHour", {0x02, 0xFD, 0xC8, 0x22, 0xE6, 0x08}, "int16", Fn::kInstantaneous, 0, 0, 0, "voltage",
     "V/h", -1, "227.8"},
};

// The tables share this fixture, so a check added to the test body below applies to every row of
// every table instantiated with it.
class RecordCases : public testing::TestWithParam<RecordCase> {};

// Joins the two places where the walker leaves notes, those of the VIF block first and those of
// the value behind them. The comparison is by order, so a row with both kinds must list them the
// same way.
std::vector<std::string> NotesOf(const DataRecord& record) {
  std::vector<std::string> notes = record.information.notes;
  notes.insert(notes.end(), record.value.notes.begin(), record.value.notes.end());
  return notes;
}

// Walks one record that stands alone between a two-byte lead-in and the end of the buffer. Each
// row must therefore hold exactly one record: a surplus byte would be walked as a second record,
// and a missing one would make the record broken.
TEST_P(RecordCases, WalkTheRecordAsTheStandardDefinesIt) {
  const RecordCase& c = GetParam();
  // Behind two bytes that are not walked, as records stand behind a header.
  Bytes bytes = {0xAA, 0xAA};
  bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
  // The walk gets the whole buffer with a begin and an end position, not a slice, which is why the
  // offsets checked below count from the start of the buffer.
  const std::vector<DataRecord> records = WalkRecords(bytes, 2, bytes.size());
  // An ASSERT, because the next line takes element 0 and would read outside an empty vector.
  ASSERT_EQ(records.size(), 1u);
  const DataRecord& r = records[0];
  // The problem text is streamed so that a record wrongly reported as broken tells its reason in
  // the failure message.
  EXPECT_EQ(r.kind, RecordKind::kData) << r.problem;
  EXPECT_EQ(r.offset, 2u);
  // The record has to keep all its bytes, from the DIF to the end of the value. Since offset plus
  // size gives the start of the next record, a wrong length here would shift all that follow.
  EXPECT_EQ(r.bytes, c.bytes);
  EXPECT_EQ(DataFieldName(r.field), c.field);
  EXPECT_EQ(r.function, c.function);
  EXPECT_EQ(r.storage, c.storage);
  EXPECT_EQ(r.tariff, c.tariff);
  EXPECT_EQ(r.subunit, c.subunit);
  EXPECT_EQ(r.information.quantity, c.quantity);
  EXPECT_EQ(r.information.unit, c.unit);
  EXPECT_EQ(r.information.scale, c.scale);
  EXPECT_EQ(r.value.text, c.text);
  // An empty list in the row is a check as well: a note the walker adds without cause fails the
  // case.
  EXPECT_EQ(NotesOf(r), c.notes);
  // The value is the record's last bytes.
  EXPECT_EQ(r.valueOffset + r.valueSize, bytes.size());
}

// Supplies the last part of the test's name, as in
// TimePoints/RecordCases.WalkTheRecordAsTheStandardDefinesIt/DateTypeG. GoogleTest accepts only
// letters, digits and underscores here, and a name may occur once per instantiation, so row names
// have to keep to that.
std::string CaseName(const testing::TestParamInfo<RecordCase>& info) { return info.param.name; }

// A table runs only if it is instantiated, so a new one needs its own line here. The prefix allows
// a single table to be chosen with a test filter.
INSTANTIATE_TEST_SUITE_P(DataFields, RecordCases, testing::ValuesIn(kDataFields), CaseName);
INSTANTIATE_TEST_SUITE_P(FunctionAndExtensions, RecordCases, testing::ValuesIn(kFunctionAndExtensions), CaseName);
INSTANTIATE_TEST_SUITE_P(PrimaryVifs, RecordCases, testing::ValuesIn(kPrimaryVifs), CaseName);
INSTANTIATE_TEST_SUITE_P(TimePoints, RecordCases, testing::ValuesIn(kTimePoints), CaseName);
INSTANTIATE_TEST_SUITE_P(ExtensionTables, RecordCases, testing::ValuesIn(kExtensionTables), CaseName);
INSTANTIATE_TEST_SUITE_P(CombinableVifes, RecordCases, testing::ValuesIn(kCombinableVifes), CaseName);

// The number holds the digits as an integer string with the power of ten beside it, so no rounding
// by a floating-point type can creep in. The twelve BCD digits 000012345678 lose their leading
// zeros, and volume 13 gives exponent -3, which together stand for 12345.678.
TEST(RecordWalker, NumbersAreScaledExactly) {
  const Bytes bytes = {0x0E, 0x13, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00};
  // at(0) throws if the walk returns nothing, and GoogleTest reports the exception as a failure,
  // whereas operator[] would be undefined behaviour.
  const DataRecord r = WalkRecords(bytes, 0, bytes.size()).at(0);
  ASSERT_TRUE(r.value.number.has_value());
  EXPECT_EQ(r.value.number->digits, "12345678");
  EXPECT_EQ(r.value.number->exponent, -3);
  // The sign is kept apart from the digits, so code that uses the number has to look at both.
  EXPECT_FALSE(r.value.number->negative);
}

// A value may have a text and still no number, so callers have to test the optional before they
// calculate with it. Flags are the case to watch: they are sent as an ordinary int16, but the FD
// 17 entry makes them a bit pattern and not a quantity.
TEST(RecordWalker, ValuesThatAreNoNumberHaveNone) {
  const Bytes records[] = {
      {0x02, 0x6C, 0x3F, 0x1C},              // a date
      {0x0B, 0x3B, 0x5A, 0x02, 0x00},        // invalid BCD
      {0x02, 0xFD, 0x17, 0x05, 0x00},        // flags
      {0x0D, 0xFD, 0x11, 0x01, 0x41},        // text
      {0x05, 0x2B, 0x00, 0x00, 0xC0, 0x7F},  // a real that is NaN
  };
  // A fresh walk for each entry, with the text in the message, since that is what tells the
  // failing entry from the others.
  for (const Bytes& bytes : records) {
    const DataRecord r = WalkRecords(bytes, 0, bytes.size()).at(0);
    EXPECT_FALSE(r.value.number.has_value()) << r.value.text;
  }
}

// A row for the walk as a whole, where the division into records matters more than their content.
// It can hold several records, good ones in front of a broken one included.
struct SpecialCase {
  const char* name;
  Bytes bytes;
  // Runs parallel to lengths: entry i of both describes record i. Together they fix every record
  // boundary, as records follow each other without gaps.
  std::vector<RecordKind> kinds;
  std::vector<std::size_t> lengths;
  // An empty string is an expectation too: the last record must then have no problem.
  const char* problem;  // of the last record, if broken
  std::vector<std::string> notes = {};  // of the last record's value
};

// Does for SpecialCase what the overload above does for RecordCase: failures show the row's name
// instead of raw bytes.
void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.name; }

// DIFs ending in F are no ordinary records. 0F and 1F take everything up to the end, so the 0B 79
// in the first row is not parsed, and a run of 2F counts as one entry. The walk cannot find the
// next boundary after an error, so the broken record takes the remaining bytes: 3F 01 7A 05 is one
// record of 4, although 01 7A 05 alone would be valid. The DIFE limit is tested from both sides:
// nine 80 and the closing 00 make ten and pass, one more 80 is refused.
const SpecialCase kSpecialCases[] = {
    {"ManufacturerDataToTheEnd",
     {0x01, 0x7A, 0x05, 0x0F, 0x01, 0x02, 0x0B, 0x79},
     {RecordKind::kData, RecordKind::kManufacturerData},
     {3, 5},
     ""},
    {"MoreRecordsFollow",
     {0x1F, 0x01},
     {RecordKind::kManufacturerData},
     {2},
     "",
     {"more records follow in the next telegram"}},
    {"IdleFillersInARowAreOneEntry",
     {0x2F, 0x2F, 0x2F, 0x01, 0x7A, 0x05, 0x2F},
     {RecordKind::kIdleFiller, RecordKind::kData, RecordKind::kIdleFiller},
     {3, 3, 1},
     ""},
    {"GlobalReadout", {0x7F, 0x01, 0x7A, 0x05}, {RecordKind::kGlobalReadout, RecordKind::kData}, {1, 3}, ""},
    {"ReservedSpecialFunction",
     {0x01, 0x7A, 0x05, 0x3F, 0x01, 0x7A, 0x05},
     {RecordKind::kData, RecordKind::kBroken},
     {3, 4},
     "reserved special function DIF 3F"},
    {"CutInItsValue",
     {0x0C, 0x13, 0x01, 0x02},
     {RecordKind::kBroken},
     {4},
     "cut short: its value needs 4 bytes, 2 are left"},
    {"CutBeforeItsVif", {0x8C, 0x04}, {RecordKind::kBroken}, {2}, "cut short before its VIF"},
    {"CutInItsVifes", {0x0C, 0x93, 0xA2}, {RecordKind::kBroken}, {3}, "cut short in its VIFEs"},
    {"ElevenDifes",
     {0x8C, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x13},
     {RecordKind::kBroken},
     {13},
     "more than ten DIFEs"},
    {"TenDifesAreAllowed",
     {0x8C, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x13, 0x01, 0x00, 0x00, 0x00},
     {RecordKind::kData},
     {16},
     ""},
    {"ReservedLvar", {0x0D, 0x13, 0xCA, 0x01}, {RecordKind::kBroken}, {4}, "reserved LVAR CA"},
    {"CutPlainTextUnit", {0x0B, 0x7C, 0x05, 0x68, 0x57}, {RecordKind::kBroken}, {5},
     "cut short in its plain-text unit"},
};

class SpecialCases : public testing::TestWithParam<SpecialCase> {};

// Collects the kind and length of each record, then compares them as whole lists, so a failure
// shows the complete division and not just the first difference.
TEST_P(SpecialCases, WalkAsTheStandardSays) {
  const SpecialCase& c = GetParam();
  const std::vector<DataRecord> records = WalkRecords(c.bytes, 0, c.bytes.size());
  std::vector<RecordKind> kinds;
  std::vector<std::size_t> lengths;
  // Running sum of the record lengths. It serves both as the expected start of the next record
  // and, after the loop, as the number of bytes covered.
  std::size_t offset = 0;
  for (const DataRecord& r : records) {
    kinds.push_back(r.kind);
    lengths.push_back(r.bytes.size());
    // Rules out gaps and overlaps: a record has to begin exactly where the bytes of the one before
    // it ended.
    EXPECT_EQ(r.offset, offset);
    offset += r.bytes.size();
  }
  EXPECT_EQ(kinds, c.kinds);
  EXPECT_EQ(lengths, c.lengths);
  // Guards the calls of back() below, which are undefined on an empty vector.
  ASSERT_FALSE(records.empty());
  // Only the last record is looked at, because a broken record ends the walk and so cannot be
  // followed by another.
  EXPECT_EQ(records.back().problem, c.problem);
  EXPECT_EQ(records.back().value.notes, c.notes);
  // Every byte belongs to one record: a walk that stops covers the rest.
  EXPECT_EQ(offset, c.bytes.size());
}

std::string SpecialName(const testing::TestParamInfo<SpecialCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(SpecialFunctions, SpecialCases, testing::ValuesIn(kSpecialCases), SpecialName);

// Manufacturer data has no VIF, so the value starts directly behind the DIF, at offset 1, and its
// three bytes are shown as hex in the order sent. The DIF itself belongs to the record's bytes but
// not to the value.
TEST(RecordWalker, ManufacturerDataKeepsItsBytes) {
  const Bytes bytes = {0x0F, 0x01, 0x02, 0xFF};
  const DataRecord r = WalkRecords(bytes, 0, bytes.size()).at(0);
  EXPECT_EQ(r.value.text, "01 02 FF");
  EXPECT_EQ(r.valueOffset, 1u);
  EXPECT_EQ(r.valueSize, 3u);
}

// Replies of meters of two makes that write plain-text units as real ones
// do: VIF FC, the length byte and the text, then the VIFE. Each record is
// listed by what the table shows of it.
struct ShownRecord {
  std::string quantity;
  std::string unit;
  // Shows whether the VIFE behind the text was found: a plain-text unit has no exponent of its
  // own, so a -2 here can come only from the correction factor 74.
  int scale;
  std::string text;
};

// A complete long frame, header and checksum included, with the records expected from it in the
// order sent. Unlike the tables above, it goes through WalkReply, which has to find the start and
// end of the records itself.
struct RealFrame {
  const char* name;
  Bytes reply;
  std::vector<ShownRecord> records;
};

// Gives the nested braces below a parameter type, so that each inner list becomes one block of
// bytes. That keeps a frame readable as its header and one line per record.
Bytes VariableData(std::initializer_list<Bytes> parts) { return test::Cat(parts); }

// The first block of each frame is the data header and not a record: twelve bytes after CI 72,
// four after the short-header CI 7A. Unit texts are sent last character first, so 48 52 25 reads
// %RH. In that record E8 13 is 13E8 = 5096, and factor 74 is 10^(4-6), which gives 50.96. A walker
// that took the text for VIFEs, or the VIFE for value data, would lose its place in all the
// records behind it.
const RealFrame kRealFrames[] = {
    // A room climate sensor (make ELV, medium 1B): temperature and relative
    // humidity now and at storage 1, its software version, error flags.
    {"RoomSensor",
     test::LongFrame(0x08, 0x01, 0x72,
                     VariableData({{0x56, 0x34, 0x12, 0x70, 0x96, 0x15, 0x0A, 0x1B, 0x05, 0x00, 0x00, 0x00},
                                   {0x02, 0x65, 0xD2, 0x08},
                                   {0x02, 0xFC, 0x03, 0x48, 0x52, 0x25, 0x74, 0xE8, 0x13},
                                   {0x42, 0x65, 0xCA, 0x08},
                                   {0x42, 0xFC, 0x03, 0x48, 0x52, 0x25, 0x74, 0xC4, 0x13},
                                   {0x0D, 0xFD, 0x0F, 0x05, 0x32, 0x2E, 0x30, 0x2E, 0x31},
                                   {0x02, 0xFD, 0x17, 0x00, 0x00}})),
     {{"external temperature", "\u00B0C", -2, "22.58"},
      {"plain-text unit", "%RH", -2, "50.96"},
      {"external temperature", "\u00B0C", -2, "22.50"},
      {"plain-text unit", "%RH", -2, "50.60"},
      {"software version", "", 0, "1.0.2"},
      {"error flags", "", 0, "0x0000"}}},
    // A pulse counter of the same make behind the short header: energy and
    // a count in units of its own, then its clock.
    {"PulseCounter",
     test::LongFrame(0x08, 0x02, 0x7A,
                     VariableData({{0x11, 0x00, 0x00, 0x00},
                                   {0x0C, 0xFC, 0x03, 0x68, 0x57, 0x6B, 0x73, 0x78, 0x56, 0x34, 0x12},
                                   {0x04, 0xFC, 0x03, 0x73, 0x63, 0x70, 0x74, 0x10, 0x27, 0x00, 0x00},
                                   {0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}})),
     {{"plain-text unit", "kWh", -3, "12345.678"},
      {"plain-text unit", "pcs", -2, "100.00"},
      {"date and time", "", 0, "2009-12-31 23:59"}}},
    // A water meter of another make (KVD) with its volume in a text unit
    // and a date never set.
    {"WaterMeter",
     test::LongFrame(0x08, 0x03, 0x72,
                     VariableData({{0x21, 0x43, 0x65, 0x87, 0xC4, 0x2E, 0x02, 0x07, 0x09, 0x00, 0x00, 0x00},
                                   {0x0C, 0xFC, 0x02, 0x33, 0x6D, 0x73, 0x45, 0x23, 0x01, 0x00},
                                   {0x42, 0x6C, 0x00, 0x00},
                                   {0x01, 0xFD, 0x08, 0x09}})),
     {{"plain-text unit", "m3", -3, "12.345"},
      {"date", "", 0, "2000-00-00"},
      {"access number", "", 0, "9"}}},
};

// Checks content and coverage together: the records must show the expected values, join without
// gaps, and reach exactly to the end of the frame's data.
TEST(RecordWalker, RealMeterFramesWithPlainTextUnitsAreWalkedWhole) {
  for (const RealFrame& frame : kRealFrames) {
    // Adds the frame's name to every failure inside the loop, since one test runs all the frames.
    SCOPED_TRACE(frame.name);
    const ReplyRecords walk = WalkReply(frame.reply);
    // Checked before the records, because a refused reply has none and this message then says why.
    ASSERT_EQ(walk.notWalked, "");
    // The loop below indexes both lists with the same i, so their sizes have to agree before it
    // starts.
    ASSERT_EQ(walk.records.size(), frame.records.size());
    std::size_t end = 0;
    for (std::size_t i = 0; i < frame.records.size(); ++i) {
      const DataRecord& r = walk.records[i];
      const ShownRecord& shown = frame.records[i];
      SCOPED_TRACE(testing::Message() << "record " << i);
      EXPECT_EQ(r.kind, RecordKind::kData) << r.problem;
      EXPECT_EQ(r.information.quantity, shown.quantity);
      EXPECT_EQ(r.information.unit, shown.unit);
      EXPECT_EQ(r.information.scale, shown.scale);
      EXPECT_EQ(r.value.text, shown.text);
      // The first record has no predecessor to join. Where it starts depends on the header's
      // length, which differs between these frames; the values expected of it would not come out
      // if the header were skipped wrongly.
      if (i > 0) {
        EXPECT_EQ(r.offset, end);
      }
      // Offsets count from the start of the frame, so after the loop this is a position in the
      // reply. Two bytes must then be left, the checksum and the stop byte.
      end = r.offset + r.bytes.size();
    }
    // The last record ends where the checksum stands.
    EXPECT_EQ(end, frame.reply.size() - 2);
  }
}

// A reply whose CI field announces another structure must be refused with a reason, not read as if
// it held records in the usual byte order. The reason names the CI so that the user sees what the
// meter sent.
TEST(RecordWalker, RepliesOfOtherCiFieldsSayWhatTheyAre) {
  // Copied into a Bytes so that it can stand in the table beside the braced byte lists.
  const Bytes header(test::kSampleHeader.begin(), test::kSampleHeader.end());
  const struct {
    std::uint8_t ci;
    // What follows the CI field. For CI 70 it is the error code, which has to appear in words: 01
    // gives "unimplemented CI field" and 09 "too many readouts". For CI 51 it is a well-formed
    // date and time record, so the refusal has to come from the CI and not from bytes that cannot
    // be parsed.
    Bytes data;
    std::string notWalked;
  } cases[] = {
      {0x76, header, "CI 76 (variable data, most significant byte first) is not walked"},
      {0x73, header, "CI 73 (fixed data structure) is not walked"},
      {0x70, {0x01}, "CI 70 (application error) is not walked: unimplemented CI field"},
      {0x70, {0x09}, "CI 70 (application error) is not walked: too many readouts"},
      {0x51, {0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}, "CI 51 (data send from the master) is not walked"},
  };
  for (const auto& c : cases) {
    // LongFrame wraps the data in the same way as for the frames above, so only the CI and the
    // data differ from case to case.
    const ReplyRecords walk = WalkReply(test::LongFrame(0x08, 0x05, c.ci, c.data));
    EXPECT_EQ(walk.notWalked, c.notWalked);
    // A refusal is complete: no records may come with the message, or a caller could show values
    // read under the wrong structure.
    EXPECT_TRUE(walk.records.empty());
  }
}

}  // namespace
}  // namespace kv::records
