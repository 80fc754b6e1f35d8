// The line access of a CMBus, as the tool reaches it: asked for on the
// object's IDeviceDriver, sharing the object's reference count, exchanging
// on the port OpenDevice opened, and telling why the port failed.
#include <gtest/gtest.h>

#include <vector>

#include "com/class_ids.h"
#include "com/module_exports.h"
#include "driver/device_driver_interface.h"
#include "driver/line_access.h"
#include "scripted_peer.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv {
namespace {

using posix::Micros;

// Drives the line access through the same COM calls a client makes: class factory, driver, then
// QueryInterface for the second interface. A virtual line and a scripted meter stand in for the
// port, so the tests can see what was sent and with which settings. Each interface pointer
// obtained holds a reference that the test must release, and the fixture checks at the end that no
// object is left.
IDeviceDriver* CreateDriver() {
  IClassFactory* factory = nullptr;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
  // one. A failure therefore comes back as null, which the tests check before use.
  EXPECT_EQ(DllGetClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  void* driver = nullptr;
  if (factory != nullptr) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDeviceDriver, &driver), S_OK);
    factory->Release();
  }
  return static_cast<IDeviceDriver*>(driver);
}

// QueryInterface adds a reference, so the caller has to release the result as well as the driver.
// The driver must not be null.
ILineAccess* LineAccessOf(IDeviceDriver* driver) {
  void* access = nullptr;
  EXPECT_EQ(driver->QueryInterface(IID_ILineAccess, &access), S_OK);
  return static_cast<ILineAccess*>(access);
}

// The indexes count from zero: comIndex 8 is COM9, the name of the fixture's line, and baudIndex 4
// gives the 2400 baud that the exchange test reads back from the line.
PortConfig Com9At2400() {
  PortConfig config{};
  config.comIndex = 8;
  config.baudIndex = 4;
  config.dataBits8 = 1;
  config.parityIndex = 1;
  config.timeout = 1000;
  return config;
}

class LineAccess : public ::testing::Test {
 protected:
  // DllCanUnloadNow gives S_OK only while no object is alive, so one forgotten Release in a test
  // shows up here.
  void TearDown() override { EXPECT_EQ(DllCanUnloadNow(), S_OK) << "an object leaked"; }

  // Declared before the line, which is built on it, and so destroyed after it.
  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM9"};
};

// The count goes from 1 for the driver to 2 with the line access and 3 with the pointer back.
// Releasing that one leaves 2, so the driver's release returns 1 and the last returns 0.
TEST_F(LineAccess, SharesTheObjectsReferenceCountAndLeadsBackToItsDriver) {
  IDeviceDriver* driver = CreateDriver();
  ASSERT_NE(driver, nullptr);
  ILineAccess* access = LineAccessOf(driver);
  ASSERT_NE(access, nullptr);
  void* back = nullptr;
  ASSERT_EQ(access->QueryInterface(IID_IDeviceDriver, &back), S_OK);
  EXPECT_EQ(back, driver);
  static_cast<IUnknown*>(back)->Release();
  EXPECT_EQ(driver->Release(), 1u);  // the line access still holds it
  EXPECT_EQ(access->Release(), 0u);
}

TEST_F(LineAccess, ExchangesOnThePortOpenDeviceOpened) {
  posix::ScriptedPeer meter(line);
  meter.AnswerRequest(1, {.bytes = {0xE5}, .delay = 20000});
  IDeviceDriver* driver = CreateDriver();
  ASSERT_NE(driver, nullptr);
  ILineAccess* access = LineAccessOf(driver);
  const PortConfig config = Com9At2400();
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver->OpenDevice(&setup), 1);

  // A short frame: its checksum 0x3D is the low byte of 0x40 + 0xFD = 0x13D.
  const std::uint8_t reset[] = {0x10, 0x40, 0xFD, 0x3D, 0x16};
  std::uint8_t reply[8] = {};
  // Both start at values the call should not leave behind, so an output that was never written
  // fails the checks.
  std::int32_t received = -1;
  std::uint32_t errors = 0xFFFFFFFF;
  ASSERT_EQ(access->Exchange(reset, 5, 213, reply, 8, &received, &errors), S_OK);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(reply[0], 0xE5);
  EXPECT_EQ(errors, 0u);
  ASSERT_EQ(line.transmitted().size(), 1u);
  EXPECT_EQ(line.transmitted()[0].bytes, std::vector<BYTE>(reset, reset + 5));
  EXPECT_EQ(line.state().BaudRate, 2400u);
  EXPECT_EQ(access->PortError(), 0u);

  // Nothing answers the second: an empty reply, not a failure.
  ASSERT_EQ(access->Exchange(reset, 5, 213, reply, 8, &received, &errors), S_OK);
  EXPECT_EQ(received, 0);

  EXPECT_EQ(access->Exchange(nullptr, 5, 213, reply, 8, &received, &errors), E_POINTER);
  EXPECT_EQ(access->Exchange(reset, 5, 213, reply, 8, nullptr, &errors), E_POINTER);
  EXPECT_EQ(access->Exchange(reset, 0, 213, reply, 8, &received, &errors), E_INVALIDARG);
  EXPECT_EQ(access->Exchange(reset, 5, 213, reply, 0, &received, &errors), E_INVALIDARG);
  // The two are the answered and the unanswered request; the four refused calls add none.
  EXPECT_EQ(line.transmitted().size(), 2u) << "a refused call sends nothing";

  ASSERT_EQ(driver->CloseDevice(0), 1);
  // The line access outlives the closed port because it still holds its reference, and it reports
  // the failure instead of sending.
  EXPECT_EQ(access->Exchange(reset, 5, 213, reply, 8, &received, &errors), E_FAIL);
  EXPECT_EQ(access->PortError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  access->Release();
  driver->Release();
}

TEST_F(LineAccess, TellsWhyThePortDidNotOpen) {
  IDeviceDriver* driver = CreateDriver();
  ASSERT_NE(driver, nullptr);
  ILineAccess* access = LineAccessOf(driver);
  PortConfig config = Com9At2400();
  config.comIndex = 41;  // COM42: no such device here
  DeviceSetup setup{};
  setup.portConfig = &config;
  // A failed open returns 0, and the reason must still be readable through the line access
  // afterwards.
  EXPECT_EQ(driver->OpenDevice(&setup), 0);
  EXPECT_EQ(access->PortError(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  access->Release();
  driver->Release();
}

}  // namespace
}  // namespace kv
