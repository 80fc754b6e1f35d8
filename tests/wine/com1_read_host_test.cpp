// The host's whole path under Wine's real COM: objects created by ProgID from
// the registered DLL read the simulated meters of the line on COM1, which
// Wine maps to the pseudo-terminal the simulator serves.
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver/device_driver_interface.h"
#include "tests/com/host/host_support.h"
#include "tools/simulator/meter_readout.h"

namespace kv::host {
namespace {

using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

class Com1Read : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  static void TearDownTestSuite() { CoUninitialize(); }
};

// Every register of meter `device` through `driver`, as a host polls them,
// against the readout the meter sends.
void ExpectEveryRegister(IDeviceDriver* driver, std::int32_t device,
                         const sim::ExpectedReadings& expected) {
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    SCOPED_TRACE("PARA" + std::to_string(n));
    const sim::RegisterReading& e = expected.registers[n];
    RegisterAddress address{};
    address.dataType = static_cast<std::int16_t>(e.isFloat ? kTypeFloat : kTypeInt32);
    ASSERT_EQ(driver->ParseRegisterAddress(("PARA" + std::to_string(n)).c_str(), &address), 1);
    RegisterValue value{};
    ASSERT_EQ(driver->ReadRegister(&device, &address, &value), 1) << driver->GetErrorText();
    if (e.isFloat) {
      EXPECT_EQ(value.floatValue, e.floatValue);
    } else {
      EXPECT_EQ(value.int32Value, e.intValue);
    }
    RegisterAddress unit{};
    unit.dataType = kTypeInt16;
    ASSERT_EQ(driver->ParseRegisterAddress(("Unit" + std::to_string(n)).c_str(), &unit), 1);
    ASSERT_EQ(driver->ReadRegister(&device, &unit, &value), 1);
    EXPECT_EQ(value.int16Value, static_cast<std::int16_t>(e.unitFactor & 0xFFFF));
  }
  for (std::size_t n = 0; n < sim::kDateCount; ++n) {
    SCOPED_TRACE("Time" + std::to_string(n));
    RegisterAddress address{};
    address.dataType = kTypeText;
    ASSERT_EQ(driver->ParseRegisterAddress(("Time" + std::to_string(n)).c_str(), &address), 1);
    RegisterValue value{};
    ASSERT_EQ(driver->ReadRegister(&device, &address, &value), 1) << driver->GetErrorText();
    EXPECT_EQ(std::string(value.text), expected.dates[n]);
  }
}

PortConfig Com1Config() {
  PortConfig config{};
  config.comIndex = 0;   // COM1
  config.baudIndex = 9;  // 38400
  config.dataBits8 = 1;
  config.parityIndex = 2;  // none: a pseudo-terminal carries no parity
  config.timeout = 1000;
  return config;
}

void ExpectTheModuleUnloads() {
  HMODULE module = LoadModule();
  ASSERT_NE(module, nullptr);
  auto canUnload =
      reinterpret_cast<CanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  FreeLibrary(module);
}

TEST_F(Com1Read, EveryRegisterOfAPollFromTheSimulatedMeter) {
  IDeviceDriver* driver = CreateDriverByProgId();
  ASSERT_NE(driver, nullptr);

  std::int32_t device = 0;
  ASSERT_EQ(driver->ParseDeviceAddress("12345678", &device), 1);
  PortConfig config = Com1Config();
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver->OpenDevice(&setup), 1) << driver->GetErrorText();
  EXPECT_NE(setup.portToken, 0u);

  ExpectEveryRegister(driver, device, sim::BuildReadout(sim::MeterIdentity{}, 0).readings);

  EXPECT_EQ(driver->CloseDevice(0), 1);
  EXPECT_EQ(driver->Release(), 0u);
  ExpectTheModuleUnloads();
}

// Two meters of the line on COM1, one object each, as a host sets them up:
// the first object opens the port, the second adopts it by the token the
// first wrote into the host's record. The adopter goes first.
TEST_F(Com1Read, TwoMetersThroughTwoObjectsThatShareThePortByToken) {
  IDeviceDriver* opener = CreateDriverByProgId();
  IDeviceDriver* adopter = CreateDriverByProgId();
  ASSERT_NE(opener, nullptr);
  ASSERT_NE(adopter, nullptr);
  PortConfig config = Com1Config();
  DeviceSetup first{};
  first.portConfig = &config;
  ASSERT_EQ(opener->OpenDevice(&first), 1) << opener->GetErrorText();
  ASSERT_NE(first.portToken, 0u);
  DeviceSetup second = first;  // the host's record of the same line, with its token
  ASSERT_EQ(adopter->OpenDevice(&second), 1) << adopter->GetErrorText();
  EXPECT_EQ(second.portToken, first.portToken);

  // The line's second and third meters, at primary addresses 2 and 3.
  sim::MeterIdentity meterB;
  meterB.identification = 23456789;
  meterB.primaryAddress = 2;
  sim::MeterIdentity meterC;
  meterC.identification = 34567890;
  meterC.primaryAddress = 3;
  std::int32_t b = 0;
  std::int32_t c = 0;
  ASSERT_EQ(opener->ParseDeviceAddress("23456789", &b), 1);
  ASSERT_EQ(adopter->ParseDeviceAddress("34567890", &c), 1);
  {
    SCOPED_TRACE("meter 23456789 through the object that opened COM1");
    ExpectEveryRegister(opener, b, sim::BuildReadout(meterB, 0).readings);
  }
  {
    SCOPED_TRACE("meter 34567890 through the object that adopted it");
    ExpectEveryRegister(adopter, c, sim::BuildReadout(meterC, 0).readings);
  }
  {
    SCOPED_TRACE("meter 23456789 again, after the other meter's poll");
    ExpectEveryRegister(opener, b, sim::BuildReadout(meterB, 1).readings);
  }

  EXPECT_EQ(adopter->CloseDevice(0), 1);
  EXPECT_EQ(adopter->Release(), 0u);
  EXPECT_EQ(opener->CloseDevice(0), 1);
  EXPECT_EQ(opener->Release(), 0u);
  ExpectTheModuleUnloads();
}

}  // namespace
}  // namespace kv::host
