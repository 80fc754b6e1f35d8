// Float texts with the float's own precision, and exact decimals of scaled
// meter values: round trips over every float register of the simulator's
// readouts, in the table's form and in JSON.
#include "tools/records/value_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/cli/common/json_text.h"
#include "tools/simulator/meter_readout.h"

namespace kv::records {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct FloatCase {
  float value;
  const char* text;
};

TEST(FloatText, PrintsTheShortestTextThatReadsBack) {
  const FloatCase cases[] = {
      {123456792.0f, "123456790"},  // 123456789 kWh as the driver holds it
      {123456784.0f, "123456780"},  // 12345678 x 10 L
      {0x1.187ae0p+6f, "70.119995"},
      {60.37f, "60.37"},
      {45.67f, "45.67"},
      {1.25f, "1.25"},
      {16777216.0f, "16777216"},
      {-2.0f, "-2"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e-4f, "0.0001"},
      {9.5e-5f, "9.5e-05"},
      {1e15f, "1e+15"},
      {1.2345e14f, "123450000000000"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(FloatText(c.value), c.text) << std::hexfloat << c.value;
}

struct DecimalCase {
  std::int64_t integer;
  int power;
  const char* text;
};

TEST(DecimalText, ScalesIntegersExactly) {
  const DecimalCase cases[] = {
      {12345678, 1, "123456780"},
      {123456789, 3, "123456789000"},
      {-1234, -2, "-12.34"},
      {250, -3, "0.250"},
      {0, -2, "0.00"},
      {0, 3, "0"},
      {5, -4, "0.0005"},
      {5, -6, "5e-06"},
      {999999999999, 7, "9.99999999999e+18"},
      {1, 14, "100000000000000"},
      {std::numeric_limits<std::int64_t>::min(), 0, "-9.223372036854775808e+18"},
  };
  for (const DecimalCase& c : cases) {
    EXPECT_EQ(DecimalText(Scaled(IntegerDecimal(c.integer), c.power)), c.text) << c.integer << "e" << c.power;
  }
}

TEST(DecimalValue, IsTheNearestDouble) {
  EXPECT_EQ(DecimalValue(Scaled(IntegerDecimal(-1234), -2)), -12.34);
  EXPECT_EQ(DecimalValue(Scaled(IntegerDecimal(123456789), 3)), 123456789000.0);
  EXPECT_EQ(DecimalValue(Scaled(IntegerDecimal(0), -2)), 0.0);
}

// The significant digits of a text as FloatText prints it.
std::size_t SignificantDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  digits.erase(0, first);
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits.size();
}

// True when some decimal of `digits` significant digits reads back as
// `value`: the nearest one, or its neighbours, one unit of the last digit
// away (the float's interval is wider on one side at powers of two).
bool ShorterTextReadsBack(float value, std::size_t digits) {
  char nearest[64];
  std::snprintf(nearest, sizeof nearest, "%.*e", static_cast<int>(digits) - 1, static_cast<double>(value));
  const char* e = std::strchr(nearest, 'e');
  const int exponent = std::atoi(e + 1) - static_cast<int>(digits) + 1;
  std::string mantissa;
  for (const char* c = nearest; c < e; ++c) {
    if (*c >= '0' && *c <= '9') mantissa += *c;
  }
  const long long unitsOfTheLastDigit = std::stoll(mantissa);
  for (long long candidate : {unitsOfTheLastDigit - 1, unitsOfTheLastDigit, unitsOfTheLastDigit + 1}) {
    const std::string text = std::to_string(candidate) + "e" + std::to_string(exponent);
    if (SameBits(std::strtof(text.c_str(), nullptr), std::fabs(value))) return true;
  }
  return false;
}

// Every float register of readouts 0 to 2999 and of some far-off readouts:
// the table's text reads back as the same float and no shorter text would;
// the JSON number prints the same digits and reads back as the same float,
// also as a JSON reader reads it (a double, then converted).
TEST(FloatText, EveryFloatRegisterOfTheSimulatorsReadoutsRoundTrips) {
  std::vector<std::uint32_t> indexes;
  for (std::uint32_t index = 0; index < 3000; ++index) indexes.push_back(index);
  for (std::uint32_t index : {65535u, 1000000u, 12345678u, 4000000000u}) indexes.push_back(index);
  int checked = 0;
  for (std::uint32_t index : indexes) {
    const sim::MeterReadout readout = sim::BuildReadout(sim::MeterIdentity{}, index);
    for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
      const sim::RegisterReading& reading = readout.readings.registers[n];
      if (!reading.isFloat) continue;
      const float value = reading.floatValue;
      const std::string text = FloatText(value);
      SCOPED_TRACE("readout " + std::to_string(index) + ", PARA" + std::to_string(n) + ": " + text);
      ASSERT_TRUE(SameBits(std::strtof(text.c_str(), nullptr), value));
      const std::size_t digits = SignificantDigits(text);
      if (digits > 1) {
        ASSERT_FALSE(ShorterTextReadsBack(value, digits - 1));
      }

      const std::string json = cli::JsonText(nlohmann::ordered_json(JsonFloat(value)));
      ASSERT_TRUE(json == text || json == text + ".0") << json;
      ASSERT_TRUE(SameBits(std::strtof(json.c_str(), nullptr), value)) << json;
      ASSERT_TRUE(SameBits(static_cast<float>(std::strtod(json.c_str(), nullptr)), value)) << json;
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000 * 10);
}

}  // namespace
}  // namespace kv::records
