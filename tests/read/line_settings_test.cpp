// The host's port record that `kestrovalde read` makes from its line options.
#include "tools/cli/common/line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::cli {
namespace {

// Builds the options for one case. Parity has no default, so each case must name it, while the
// 1000 ms default lies inside the accepted 0 to 60000 and keeps a case about baud or parity from
// being refused for its time-out.
LineOptions Line(std::int32_t baud, std::string parity, std::int32_t timeout = 1000,
                 bool rts = false) {
  LineOptions options;
  options.baud = baud;
  options.parity = std::move(parity);
  options.timeout = timeout;
  options.rts = rts;
  return options;
}

// One accepted set of options with the indexes it must turn into. The baud index is the zero-based
// place in the ascending rate table: 110 is 0, 2400 is 4, 256000 is 14. Parity runs odd 0, even 1,
// none 2, mark 3, space 4.
struct Accepted {
  LineOptions options;
  std::int32_t baudIndex;
  std::int16_t parityIndex;
  std::int16_t rtsMode;
};

TEST(ReadLineSettings, OptionsBecomeTheHostsIndexesAndFields) {
  // The time-outs 0 and 60000 are both ends of the accepted range, and 110 and 256000 are both
  // ends of the rate table.
  const Accepted cases[] = {
      {Line(2400, "even", 1000, false), 4, 1, 0},
      {Line(110, "odd", 0, true), 0, 0, 1},
      {Line(9600, "none", 50), 6, 2, 0},
      {Line(115200, "mark", 2000), 12, 3, 0},
      {Line(256000, "space", 60000, true), 14, 4, 1},
      // Parity in any case.
      {Line(2400, "EVEN"), 4, 1, 0},
      {Line(2400, "Odd"), 4, 0, 0},
      {Line(2400, "nOnE"), 4, 2, 0},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.baud) + " " + c.options.parity);
    // A sentinel rather than an empty string, so that a success which cleared or wrote the message
    // would show.
    std::string error = "untouched";
    const auto config = PortConfigFromOptions(c.options, &error);
    ASSERT_TRUE(config.has_value()) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(config->comIndex, 0);
    EXPECT_EQ(config->baudIndex, c.baudIndex);
    // Data bits, stop bits and the port index are the same in every case, because no option set
    // here has a say in them.
    EXPECT_EQ(config->dataBits8, 1);
    EXPECT_EQ(config->twoStopBits, 0);
    EXPECT_EQ(config->parityIndex, c.parityIndex);
    EXPECT_EQ(config->rtsMode, c.rtsMode);
    EXPECT_EQ(config->timeout, c.options.timeout);
  }
}

TEST(ReadLineSettings, RatesParitiesAndTimeOutsOutsideTheirRangesAreRefused) {
  const std::string kRates =
      " is not a rate of the host's table: 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, "
      "38400, 56000, 57600, 115200, 128000, 256000";
  // Starts with the closing quote: a case supplies the opening one and the refused text, so an
  // empty parity reads as a pair of quotes with nothing between.
  const std::string kParities = "\" is none of odd, even, none, mark or space";
  const std::string kTimeouts = " is out of range: 0 to 60000 ms";
  const struct {
    LineOptions options;
    std::string error;
  } cases[] = {
      {Line(12345, "even"), "--baud: 12345" + kRates},
      {Line(0, "even"), "--baud: 0" + kRates},
      {Line(-2400, "even"), "--baud: -2400" + kRates},
      {Line(230400, "even"), "--baud: 230400" + kRates},
      {Line(2400, ""), "--parity: \"" + kParities},
      {Line(2400, "e"), "--parity: \"e" + kParities},
      {Line(2400, "evens"), "--parity: \"evens" + kParities},
      // The baud rate is named first when both are wrong.
      {Line(1, "no"), "--baud: 1" + kRates},
      // A negative time-out would be weeks to the driver (it counts unsigned).
      {Line(2400, "even", -1), "--timeout: -1" + kTimeouts},
      {Line(2400, "even", 60001), "--timeout: 60001" + kTimeouts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.baud) + " \"" + c.options.parity + "\" " +
                 std::to_string(c.options.timeout.value_or(-1)));
    std::string error;
    EXPECT_FALSE(PortConfigFromOptions(c.options, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

// Without --timeout the driver waits as long as EN 13757-2 lets a meter take
// to answer (330 bit times + 50 ms), in its steps of 10 ms.
TEST(ReadLineSettings, WithoutATimeOutTheStandardsLongestResponseTimeIsTaken) {
  // The sum is rounded up to the next 10 ms, never down: at 2400 baud 187.5 becomes 190, at 256000
  // baud 51.3 becomes 60, while 3050 at 110 baud is already a whole step and stays.
  const struct {
    std::int32_t baud;
    std::int32_t timeout;
  } cases[] = {
      {110, 3050},   // 3000 ms + 50
      {300, 1150},   // 1100 ms + 50
      {2400, 190},   // 137.5 ms + 50
      {9600, 90},    // 34.4 ms + 50
      {38400, 60},   // 8.6 ms + 50
      {256000, 60},  // 1.3 ms + 50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(StandardReplyTimeoutMs(c.baud), c.timeout);
    LineOptions options;
    options.baud = c.baud;
    // Parity and time-out keep their defaults here, and a null error pointer is accepted when the
    // options are valid.
    const auto config = PortConfigFromOptions(options, nullptr);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->timeout, c.timeout);
    // At 110 and 300 baud this is shorter than the standard's time and still wins, so a given
    // time-out is not raised to that minimum.
    options.timeout = 1000;
    EXPECT_EQ(PortConfigFromOptions(options, nullptr)->timeout, 1000) << "a given one stands";
  }
}

}  // namespace
}  // namespace kv::cli
