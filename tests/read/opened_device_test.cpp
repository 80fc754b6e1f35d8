// The opened device of `kestrovalde read` against the driver library as
// built, loaded the way the tool loads it, on a pseudo-terminal that COM9 is
// mapped to. Every way out must leave the port closed and the object
// released: the test keeps a reference of its own to see both.
#include "tools/cli/common/opened_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "read/library_on_pty.h"

namespace kv::cli {
namespace {

using OpenedDeviceTest = LibraryOnPseudoTerminal;

TEST_F(OpenedDeviceTest, HoldsThePortOpenUntilItGoes) {
  IDeviceDriver* kept = nullptr;
  {
    std::string error;
    auto device = OpenedDevice::Open(Create(&kept), config_, 0, &error);
    ASSERT_TRUE(device.has_value()) << error;
    EXPECT_EQ(device->driver(), kept);
    EXPECT_NE(device->portToken(), 0u);
    EXPECT_FALSE(LineHungUp());
  }
  EXPECT_TRUE(LineHungUp());
  EXPECT_EQ(kept->Release(), 0u) << "the device kept its reference";
}

TEST_F(OpenedDeviceTest, AFailedOpenIsClosedAndReleasedWithTheDriversMessage) {
  struct Case {
    const char* name;
    std::int32_t baudIndex;
    const char* devicePath;  // where COM9 points; null: the pseudo-terminal
  };
  // A baud index outside the host's table is refused once the port is open;
  // a missing device before anything is opened.
  const Case cases[] = {{"line settings refused", 99, nullptr},
                        {"no such device", 6, "/nonexistent/tty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.devicePath != nullptr) setenv("KESTROVALDE_COM9", c.devicePath, 1);
    PortConfig config = config_;
    config.baudIndex = c.baudIndex;
    IDeviceDriver* kept = nullptr;
    std::string error;
    EXPECT_FALSE(OpenedDevice::Open(Create(&kept), config, 0, &error).has_value());
    EXPECT_EQ(error, "初始化设备错误!");
    if (c.devicePath == nullptr) {
      EXPECT_TRUE(LineHungUp()) << "the port the driver opened was left open";
    }
    // Closed as well as released: CloseDevice resets the driver's status.
    EXPECT_STREQ(kept->GetErrorText(), "OK");
    EXPECT_EQ(kept->Release(), 0u);
  }
}

TEST_F(OpenedDeviceTest, AMovedDeviceClosesOnceWhereItWent) {
  IDeviceDriver* kept = nullptr;
  std::string error;
  std::vector<OpenedDevice> devices;
  {
    auto device = OpenedDevice::Open(Create(&kept), config_, 0, &error);
    ASSERT_TRUE(device.has_value()) << error;
    devices.push_back(std::move(*device));
  }
  EXPECT_FALSE(LineHungUp()) << "the moved-from holder closed the device";
  EXPECT_EQ(devices.at(0).driver(), kept);
  devices.clear();
  EXPECT_TRUE(LineHungUp());
  EXPECT_EQ(kept->Release(), 0u);
}

TEST_F(OpenedDeviceTest, ASecondObjectAdoptsThePortByItsToken) {
  IDeviceDriver* openerKept = nullptr;
  IDeviceDriver* adopterKept = nullptr;
  std::string error;
  auto opener = OpenedDevice::Open(Create(&openerKept), config_, 0, &error);
  ASSERT_TRUE(opener.has_value()) << error;
  {
    // The port is exclusive: without the token a second object cannot open it.
    IDeviceDriver* refusedKept = nullptr;
    EXPECT_FALSE(OpenedDevice::Open(Create(&refusedKept), config_, 0, &error).has_value());
    EXPECT_EQ(refusedKept->Release(), 0u);
    auto adopter = OpenedDevice::Open(Create(&adopterKept), config_, opener->portToken(), &error);
    ASSERT_TRUE(adopter.has_value()) << error;
  }
  // The adopter's close leaves the opener's port alone.
  EXPECT_FALSE(LineHungUp());
  opener.reset();
  EXPECT_TRUE(LineHungUp());
  EXPECT_EQ(adopterKept->Release(), 0u);
  EXPECT_EQ(openerKept->Release(), 0u);
}

}  // namespace
}  // namespace kv::cli
