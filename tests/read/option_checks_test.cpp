// The range checks of numeric options, as every command words them.
#include "tools/cli/common/option_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kv::cli {
namespace {

// An empty refusal means the text is accepted. A number outside the range is repeated bare,
// whereas text that is no whole number is put in quotes. Twenty nines overflow the usual integer
// types and still count as out of range, not as malformed. Long malformed text is cut: of forty
// sevens and an x, 24 characters and an ellipsis remain.
TEST(OptionChecks, WholeNumbersAreDecimalDigitsWithinTheirRange) {
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"0", ""},
      {"60000", ""},
      {"+7", ""},
      {"-1", "-1 is out of range: 0 to 60000 ms"},
      {"60001", "60001 is out of range: 0 to 60000 ms"},
      {"99999999999999999999", "99999999999999999999 is out of range: 0 to 60000 ms"},
      {"", "\"\" is not a whole number (0 to 60000 ms)"},
      {"-", "\"-\" is not a whole number (0 to 60000 ms)"},
      {"1.5", "\"1.5\" is not a whole number (0 to 60000 ms)"},
      {"1e3", "\"1e3\" is not a whole number (0 to 60000 ms)"},
      {"0x10", "\"0x10\" is not a whole number (0 to 60000 ms)"},
      {" 5", "\" 5\" is not a whole number (0 to 60000 ms)"},
      {std::string(40, '7') + "x",
       "\"" + std::string(24, '7') + "\u2026\" is not a whole number (0 to 60000 ms)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WholeNumberRefusal(c.text, 0, 60000, "ms"), c.refusal) << c.text;
  // A minus sign is refused only for what the range excludes, and an empty unit leaves no trailing
  // blank after the upper limit.
  EXPECT_EQ(WholeNumberRefusal("-5", -10, 10, ""), "");
  EXPECT_EQ(WholeNumberRefusal("11", -10, 10, ""), "11 is out of range: -10 to 10");
}

// Exponents are allowed here, unlike for whole numbers, but 1e999 exceeds a double and is
// therefore reported as not finite instead of out of range. Hexadecimal is refused even though the
// C library's conversion would read 0x1p3 as 8.
TEST(OptionChecks, NumbersAreFiniteDecimalsWithinTheirRange) {
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"0", ""},
      {"0.25", ""},
      {"3600", ""},
      {"1e2", ""},
      {"3600.001", "3600.001 is out of range: 0 to 3600 s"},
      {"-0.5", "-0.5 is out of range: 0 to 3600 s"},
      {"inf", "\"inf\" is not a finite number (0 to 3600 s)"},
      {"nan", "\"nan\" is not a finite number (0 to 3600 s)"},
      {"1e999", "\"1e999\" is not a finite number (0 to 3600 s)"},
      {"0x1p3", "\"0x1p3\" is not a finite number (0 to 3600 s)"},
      {"1.5s", "\"1.5s\" is not a finite number (0 to 3600 s)"},
      {"", "\"\" is not a finite number (0 to 3600 s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberRefusal(c.text, 0, 3600, "s"), c.refusal) << c.text;
}

// As CLI11 runs them: the option's name in front, the refusal unchanged.
TEST(OptionChecks, TheValidatorsRefuseOnParsing) {
  CLI::App app;
  int timeout = 0;
  double interval = 0;
  app.add_option("--timeout", timeout)->check(WholeNumberWithin(0, 60000, "ms"));
  app.add_option("--interval", interval)->check(NumberWithin(0, 3600, "s"));
  // Gives the message of a failed parse, or an empty string on success. The arguments are taken by
  // value, so reordering them touches only this copy.
  const auto refusal = [&](std::vector<std::string> args) -> std::string {
    // CLI11 takes a vector of arguments last one first and consumes it from the back; in plain
    // order the value would be met before its option.
    std::reverse(args.begin(), args.end());
    try {
      app.parse(args);
    } catch (const CLI::ParseError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(refusal({"--timeout", "-1"}), "--timeout: -1 is out of range: 0 to 60000 ms");
  EXPECT_EQ(refusal({"--interval", "inf"}),
            "--interval: \"inf\" is not a finite number (0 to 3600 s)");
  // Both values pass in one parse, which also shows that the checks leave the conversion into the
  // bound variables intact. 0.5 is exact in binary, so it can be compared for equality.
  EXPECT_EQ(refusal({"--timeout", "50", "--interval", "0.5"}), "");
  EXPECT_EQ(timeout, 50);
  EXPECT_EQ(interval, 0.5);
}

}  // namespace
}  // namespace kv::cli
