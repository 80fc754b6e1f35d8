// The reports' JSON text: nlohmann's compact form, doubles in their
// shortest form.
#include "tools/cli/common/json_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tools/records/value_text.h"

namespace kv::cli {
namespace {

// With no double in the report, JsonText must equal dump() byte for byte, escapes included.
TEST(JsonText, IsNlohmannsCompactFormWithoutDoubles) {
  nlohmann::ordered_json report;
  report["decoded"] = true;
  report["reason"] = "cut";
  report["count"] = -3;
  // The largest 64-bit unsigned value: a detour through a signed integer or a double would change
  // its digits.
  report["big"] = std::uint64_t{18446744073709551615u};
  report["nothing"] = nullptr;
  report["list"] = {1, "two", false, nlohmann::ordered_json::array(), nlohmann::ordered_json::object()};
  report["text"] = "m\u00B3/h \"quoted\" \\ \n";
  // "z" before "a" shows that keys keep their insertion order.
  report["nested"] = {{"z", 1}, {"a", {{"b", "c"}}}};
  EXPECT_EQ(JsonText(report), report.dump());
}

TEST(JsonText, WritesDoublesInTheirShortestForm) {
  // The float rows expect the fewest digits that still name the float: near 123456792 floats lie 8
  // apart, so 123456790 is enough. Other rows mark where exponents begin, such as 0.0001 against
  // 1e-05.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      // nlohmann's Grisu2 writes 10.016540000000001.
      {records::JsonFloat(0x1.40877ep+3f), "10.01654"},
      {records::JsonFloat(0x1.40c84ep+3f), "10.024451"},
      {records::JsonFloat(60.37f), "60.37"},
      {records::JsonFloat(123456792.0f), "123456790.0"},
      {records::JsonFloat(-2.0f), "-2.0"},
      {0.0, "0.0"},
      {1e20, "1e+20"},
      {1e15, "1e+15"},
      {123456789012345.0, "123456789012345.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {-0.25, "-0.25"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonText(nlohmann::ordered_json(c.value)), c.text) << c.text;
    // The braces make a one-element array, so each value is also checked inside a container.
    const nlohmann::ordered_json list = {c.value};
    EXPECT_EQ(JsonText(list), std::string("[") + c.text + "]");
  }
}

}  // namespace
}  // namespace kv::cli
