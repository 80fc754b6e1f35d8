// Drivers that share one port through a token: the handles are closed once,
// by the driver that opened them, whatever the order of closing.
#include <memory>

#include <gtest/gtest.h>

#include "call_log.h"
#include "handle_table.h"
#include "serial/com_port.h"
#include "support/standalone_meter_driver.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv {
namespace {

using posix::Call;

using test::StandaloneMeterDriver;

enum class Step { kCloseOpener, kCloseSharer, kDestroyOpener, kDestroySharer };

class PortSharing : public ::testing::TestWithParam<std::vector<Step>> {};

TEST_P(PortSharing, HandlesAreClosedOnceInAnyOrder) {
  posix::VirtualClock clock;
  posix::VirtualLine line(clock, "\\\\.\\COM3");
  auto opener = std::make_unique<StandaloneMeterDriver>();
  auto sharer = std::make_unique<StandaloneMeterDriver>();
  PortConfig config{};
  config.comIndex = 2;
  config.baudIndex = 4;
  config.dataBits8 = 1;
  config.parityIndex = 1;
  config.timeout = 100;
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(opener->OpenDevice(&setup), 1);
  ASSERT_EQ(sharer->OpenDevice(&setup), 1);  // adopts the token
  const HANDLE file = opener->port()->fileHandle();
  const HANDLE event = opener->port()->ioEvent();
  ASSERT_EQ(sharer->port()->fileHandle(), file);

  bool openerGone = false;
  for (Step step : GetParam()) {
    switch (step) {
      case Step::kCloseOpener: opener->CloseDevice(0); openerGone = true; break;
      case Step::kCloseSharer: sharer->CloseDevice(0); break;
      case Step::kDestroyOpener: opener.reset(); openerGone = true; break;
      case Step::kDestroySharer: sharer.reset(); break;
    }
    // The line stays open exactly as long as its opener has not let go.
    EXPECT_EQ(line.isOpen(), !openerGone);
  }
  opener.reset();
  sharer.reset();
  EXPECT_FALSE(line.isOpen());
  EXPECT_EQ(clock.log().Count(Call::kCloseHandle), 1u);  // the device, once
  EXPECT_EQ(posix::LookupObject(file), nullptr);
  EXPECT_EQ(posix::LookupObject(event), nullptr);      // the event is not leaked
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PortSharing,
    ::testing::Values(
        std::vector<Step>{Step::kCloseOpener, Step::kCloseSharer, Step::kDestroyOpener,
                          Step::kDestroySharer},
        std::vector<Step>{Step::kCloseSharer, Step::kCloseOpener, Step::kDestroySharer,
                          Step::kDestroyOpener},
        std::vector<Step>{Step::kDestroySharer, Step::kDestroyOpener},
        std::vector<Step>{Step::kDestroyOpener, Step::kDestroySharer},
        std::vector<Step>{Step::kCloseSharer, Step::kDestroyOpener}));

TEST(PortSharingSwap, AnOwnedPortTradedForAnotherTokenIsClosedNotLeaked) {
  posix::VirtualClock clock;
  posix::VirtualLine first(clock, "\\\\.\\COM3");
  posix::VirtualLine second(clock, "\\\\.\\COM4");
  StandaloneMeterDriver a;
  StandaloneMeterDriver b;
  PortConfig config{};
  config.comIndex = 2;
  config.baudIndex = 4;
  config.dataBits8 = 1;
  DeviceSetup setupA{};
  setupA.portConfig = &config;
  ASSERT_EQ(a.OpenDevice(&setupA), 1);
  PortConfig configB = config;
  configB.comIndex = 3;
  DeviceSetup setupB{};
  setupB.portConfig = &configB;
  ASSERT_EQ(b.OpenDevice(&setupB), 1);
  // a now adopts b's port: its own line is closed, not left open.
  ASSERT_EQ(a.OpenDevice(&setupB), 1);
  EXPECT_FALSE(first.isOpen());
  EXPECT_TRUE(second.isOpen());
  // Re-adopting one's own token keeps ownership: closing still closes.
  ASSERT_EQ(b.OpenDevice(&setupB), 1);
  b.CloseDevice(0);
  EXPECT_FALSE(second.isOpen());
}

}  // namespace
}  // namespace kv
