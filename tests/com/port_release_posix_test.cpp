// Releasing the last reference of a CMBus whose driver has its port open
// closes the port: the device is free again and the line sees the hang-up.
// The port is a pseudo-terminal that COM9 is mapped to.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "com/module_exports.h"
#include "driver/device_driver_interface.h"

namespace kv {
namespace {

class OpenPortRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    // Only the driver keeps the terminal open, so its close is visible.
    close(slave);
    setenv("KESTROVALDE_COM9", name, 1);
    config_.comIndex = 8;  // COM9
    config_.baudIndex = 6;  // 9600
    config_.dataBits8 = 1;
    config_.twoStopBits = 0;
    config_.parityIndex = 2;  // none
    config_.rtsMode = 0;
    config_.timeout = 100;
  }
  void TearDown() override {
    unsetenv("KESTROVALDE_COM9");
    close(master_);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }

  static IDeviceDriver* Create() {
    IClassFactory* factory = nullptr;
    void* driver = nullptr;
    if (DllGetClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)) ==
        S_OK) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDeviceDriver, &driver), S_OK);
      factory->Release();
    }
    return static_cast<IDeviceDriver*>(driver);
  }

  std::int32_t Open(IDeviceDriver* driver) {
    DeviceSetup setup{};
    setup.portConfig = &config_;
    return driver->OpenDevice(&setup);
  }

  // True once nobody holds the terminal's other end open.
  bool LineHungUp() const {
    pollfd p{master_, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }

  int master_ = -1;
  PortConfig config_{};
};

TEST_F(OpenPortRelease, LastReleaseClosesTheOpenPort) {
  IDeviceDriver* first = Create();
  IDeviceDriver* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Open(first), 1) << first->GetErrorText();
  EXPECT_FALSE(LineHungUp());
  // The port is exclusive: a second driver cannot open it meanwhile.
  EXPECT_EQ(Open(second), 0);

  // A release that is not the last keeps the port open.
  first->AddRef();
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_FALSE(LineHungUp());
  EXPECT_EQ(Open(second), 0);

  EXPECT_EQ(first->Release(), 0u);
  EXPECT_TRUE(LineHungUp());
  EXPECT_EQ(Open(second), 1) << second->GetErrorText();
  EXPECT_EQ(second->Release(), 0u);
}

}  // namespace
}  // namespace kv
