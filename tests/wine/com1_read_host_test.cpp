// The host's whole path under Wine's real COM: the object created by ProgID
// from the registered DLL reads the simulated meter on COM1, which Wine maps
// to the pseudo-terminal the simulator serves.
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

TEST_F(Com1Read, EveryRegisterOfAPollFromTheSimulatedMeter) {
  IDeviceDriver* driver = CreateDriverByProgId();
  ASSERT_NE(driver, nullptr);

  std::int32_t device = 0;
  ASSERT_EQ(driver->ParseDeviceAddress("12345678", &device), 1);
  PortConfig config{};
  config.comIndex = 0;   // COM1
  config.baudIndex = 9;  // 38400
  config.dataBits8 = 1;
  config.parityIndex = 2;  // none: a pseudo-terminal carries no parity
  config.timeout = 1000;
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver->OpenDevice(&setup), 1) << driver->GetErrorText();
  EXPECT_NE(setup.portToken, 0u);

  const sim::ExpectedReadings expected =
      sim::BuildReadout(sim::MeterIdentity{}, 0).readings;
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

  EXPECT_EQ(driver->CloseDevice(0), 1);
  EXPECT_EQ(driver->Release(), 0u);
  HMODULE module = LoadModule();
  ASSERT_NE(module, nullptr);
  auto canUnload =
      reinterpret_cast<CanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  FreeLibrary(module);
}

}  // namespace
}  // namespace kv::host
