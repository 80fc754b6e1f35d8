// The driver library as built, loaded the way the tool loads it, with COM9
// mapped to a pseudo-terminal whose other end only the driver holds open, so
// that the driver's close of the port shows as a hang-up. TearDown checks
// that every object was released.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/cli/common/driver_library.h"
#include "tools/cli/common/line_settings.h"

namespace kv::cli {

class LibraryOnPseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = DriverLibrary::Load(KV_MODULE_FILE, &error);
    ASSERT_NE(library_, nullptr) << error;
    char name[256] = {};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    close(slave);
    path_ = name;
    setenv("KESTROVALDE_COM9", name, 1);
    LineOptions line;
    line.baud = 9600;
    line.parity = "none";
    line.timeout = 100;
    auto config = PortConfigFromOptions(line, &error);
    ASSERT_TRUE(config.has_value()) << error;
    config_ = *config;
    config_.comIndex = 8;  // COM9
  }

  void TearDown() override {
    unsetenv("KESTROVALDE_COM9");
    if (master_ >= 0) close(master_);
    if (library_) {
      EXPECT_EQ(library_->CanUnloadNow(), S_OK) << "an object was not released";
    }
  }

  // A new driver object, and a reference to it that the test keeps.
  DriverPointer Create(IDeviceDriver** kept) {
    HRESULT hr = S_OK;
    DriverPointer driver = library_->CreateDriver(&hr);
    EXPECT_NE(driver, nullptr) << HresultText(hr);
    *kept = driver.get();
    if (driver) driver->AddRef();
    return driver;
  }

  // True once nobody holds the terminal's other end open.
  bool LineHungUp() const {
    pollfd p{master_, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }

  std::unique_ptr<DriverLibrary> library_;
  int master_ = -1;
  std::string path_;
  PortConfig config_{};
};

}  // namespace kv::cli
