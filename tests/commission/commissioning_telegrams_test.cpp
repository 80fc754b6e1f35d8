// The telegrams that change a meter, byte for byte as EN 13757-2/-3 writes
// them: the simulator takes any SND_UD control byte, so only this shows a
// wrong C field or checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/cli/common/commissioning_telegrams.h"

namespace kv::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CommissioningTelegrams, BusAddressRecordToTheSelectedMeter) {
  EXPECT_EQ(BusAddressTelegram(0xFD, 7),
            (Bytes{0x68, 0x06, 0x06, 0x68, 0x53, 0xFD, 0x51, 0x01, 0x7A, 0x07, 0x23, 0x16}));
  EXPECT_EQ(BusAddressTelegram(0xFD, 250),
            (Bytes{0x68, 0x06, 0x06, 0x68, 0x53, 0xFD, 0x51, 0x01, 0x7A, 0xFA, 0x16, 0x16}));
}

TEST(CommissioningTelegrams, BaudSwitchNamesTheStandardsEightRates) {
  const struct {
    std::int64_t baud;
    std::optional<std::uint8_t> controlInfo;
  } cases[] = {{300, 0xB8},           {600, 0xB9},           {1200, 0xBA},
               {2400, 0xBB},          {4800, 0xBC},          {9600, 0xBD},
               {19200, 0xBE},         {38400, 0xBF},         {110, std::nullopt},
               {14400, std::nullopt}, {57600, std::nullopt}, {0, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(BaudSwitchControlInfo(c.baud), c.controlInfo);
  }
  EXPECT_EQ(BaudSwitchTelegram(0xFD, 0xBD),
            (Bytes{0x68, 0x03, 0x03, 0x68, 0x53, 0xFD, 0xBD, 0x0D, 0x16}));
}

}  // namespace
}  // namespace kv::cli
