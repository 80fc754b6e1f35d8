// The host's port record that `kestrovalde read` makes from its line options.
#include "tools/cli/line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::cli {
namespace {

LineOptions Line(std::int32_t baud, std::string parity, std::int32_t timeout = 1000,
                 bool rts = false) {
  LineOptions options;
  options.baud = baud;
  options.parity = std::move(parity);
  options.timeout = timeout;
  options.rts = rts;
  return options;
}

struct Accepted {
  LineOptions options;
  std::int32_t baudIndex;
  std::int16_t parityIndex;
  std::int16_t rtsMode;
};

TEST(ReadLineSettings, OptionsBecomeTheHostsIndexesAndFields) {
  const Accepted cases[] = {
      {Line(2400, "even", 1000, false), 4, 1, 0},
      {Line(110, "odd", 0, true), 0, 0, 1},
      {Line(9600, "none", 50), 6, 2, 0},
      {Line(115200, "mark", 2000), 12, 3, 0},
      {Line(256000, "space", -1, true), 14, 4, 1},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.baud) + " " + c.options.parity);
    std::string error = "untouched";
    const auto config = PortConfigFromOptions(c.options, &error);
    ASSERT_TRUE(config.has_value()) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(config->comIndex, 0);
    EXPECT_EQ(config->baudIndex, c.baudIndex);
    EXPECT_EQ(config->dataBits8, 1);
    EXPECT_EQ(config->twoStopBits, 0);
    EXPECT_EQ(config->parityIndex, c.parityIndex);
    EXPECT_EQ(config->rtsMode, c.rtsMode);
    EXPECT_EQ(config->timeout, c.options.timeout);
  }
}

struct Refused {
  LineOptions options;
  const char* error;
};

TEST(ReadLineSettings, RatesAndParitiesOutsideTheHostsTablesAreRefused) {
  const char* const kBaud = "--baud must be one of 110 ... 256000 of the host's table";
  const char* const kParity = "--parity must be odd, even, none, mark or space";
  const Refused cases[] = {
      {Line(12345, "even"), kBaud},
      {Line(0, "even"), kBaud},
      {Line(-2400, "even"), kBaud},
      {Line(230400, "even"), kBaud},
      {Line(2400, "Even"), kParity},
      {Line(2400, ""), kParity},
      {Line(2400, "e"), kParity},
      // The baud rate is named first when both are wrong.
      {Line(1, "no"), kBaud},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.baud) + " \"" + c.options.parity + "\"");
    std::string error;
    EXPECT_FALSE(PortConfigFromOptions(c.options, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace kv::cli
