// A meter driver on a virtual line (COM5, 2400 baud 8E1, 1 s reply time-out)
// with the simulated heat meter on the far end, all on virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/simulated_meter_on_virtual_line.h"
#include "support/standalone_meter_driver.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::test {

using MeterDriver = StandaloneMeterDriver;

class MeterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    config.comIndex = 4;
    config.baudIndex = 4;
    config.dataBits8 = 1;
    config.parityIndex = 1;
    config.timeout = 1000;
    setup.portConfig = &config;
    ASSERT_EQ(driver.OpenDevice(&setup), 1);
  }

  RegisterAddress Address(const char* text, std::int16_t type) {
    RegisterAddress a{};
    a.dataType = type;
    EXPECT_EQ(driver.ParseRegisterAddress(text, &a), 1) << text;
    return a;
  }

  // Reads one register of meter `device`; the value lands in `value`.
  int Read(const char* text, std::int16_t type, std::int32_t device = 12345678) {
    RegisterAddress a = Address(text, type);
    std::memset(&value, 0xCD, sizeof value);
    return driver.ReadRegister(&device, &a, &value);
  }

  std::size_t telegrams() const { return line.transmitted().size(); }

  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  MeterDriver driver;
  PortConfig config{};
  DeviceSetup setup{};
  RegisterValue value{};
};

class SimulatedMeterFixture : public MeterFixture {
 protected:
  SimulatedMeterOnVirtualLine meter{line};
};

}  // namespace kv::test
