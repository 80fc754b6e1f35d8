// A meter driver on a virtual serial line at 2400 baud, with a scripted peer
// on the far end and the virtual clock that the line runs on. Nothing sleeps:
// every wait of the driver moves virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/serial_exchanges.h"
#include "scripted_peer.h"
#include "serial/com_port.h"
#include "support/standalone_meter_driver.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::test {

using posix::Call;
using posix::Micros;

// The tests check the time-out the exchanges derive.
class LineDriver : public StandaloneMeterDriver {
 public:
  using CDeviceDriver::ReplyTimeoutMs;
};

inline constexpr Micros kMs = 1000;

class ExchangeFixture : public ::testing::Test {
 protected:
  // COM7, 2400 baud (baud index 4), 8E1: the M-Bus line format.
  void Open(std::int32_t timeout = 1000, std::int16_t rtsMode = 0, std::int32_t baudIndex = 4) {
    config.comIndex = 6;
    config.baudIndex = baudIndex;
    config.dataBits8 = 1;
    config.parityIndex = 1;
    config.twoStopBits = 0;
    config.rtsMode = rtsMode;
    config.timeout = timeout;
    setup.portConfig = &config;
    setup.portToken = 0;
    ASSERT_EQ(driver.OpenDevice(&setup), 1);
    clock.log().Clear();
  }

  // Runs one exchange of `request`; the reply comes back in `reply`.
  int Bounded(std::vector<std::uint8_t> request = {0x10, 0x5B, 0xFD, 0x58, 0x16}) {
    reply = std::move(request);
    length = static_cast<std::int32_t>(reply.size());
    return driver.ExchangeBounded(reply, length, nullptr, nullptr);
  }

  std::size_t Count(Call call) { return clock.log().Count(call); }

  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM7"};
  posix::ScriptedPeer peer{line};
  LineDriver driver;
  PortConfig config{};
  DeviceSetup setup{};
  ExchangeBuffer reply;
  std::int32_t length = 0;
};

inline std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t value) {
  return std::vector<std::uint8_t>(count, value);
}

// A long frame of `total` bytes (68 L L 68 ... CS 16) with payload `fill`.
inline std::vector<std::uint8_t> LongFrame(std::size_t total, std::uint8_t fill = 0x33) {
  std::vector<std::uint8_t> frame(total, fill);
  const auto l = static_cast<std::uint8_t>(total - 6);
  frame[0] = 0x68;
  frame[1] = l;
  frame[2] = l;
  frame[3] = 0x68;
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i + 2 < total; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  frame[total - 2] = sum;
  frame[total - 1] = 0x16;
  return frame;
}

}  // namespace kv::test
