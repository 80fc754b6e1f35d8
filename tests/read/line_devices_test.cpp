// The driver objects of several meters on one line: with the library as
// built on a pseudo-terminal that COM9 is mapped to, they share the one port
// the first opened; with objects that note what is done to them, the order
// in which they are opened, closed and released.
#include "tools/cli/line_devices.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/line_settings.h"

namespace kv::cli {
namespace {

class LineDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = DriverLibrary::Load(KV_MODULE_FILE, &error);
    ASSERT_NE(library_, nullptr) << error;
    char name[256] = {};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    close(slave);  // only the driver keeps the terminal open, so its close is visible
    setenv("KESTROVALDE_COM9", name, 1);
    LineOptions line;
    line.baud = 9600;
    line.parity = "none";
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

  // `count` new driver objects, with a reference to each that the test keeps.
  std::vector<DriverPointer> Create(std::size_t count, std::vector<IDeviceDriver*>* kept) {
    std::vector<DriverPointer> drivers;
    for (std::size_t i = 0; i < count; ++i) {
      HRESULT hr = S_OK;
      drivers.push_back(library_->CreateDriver(&hr));
      EXPECT_NE(drivers.back(), nullptr) << HresultText(hr);
      drivers.back()->AddRef();
      kept->push_back(drivers.back().get());
    }
    return drivers;
  }

  bool LineHungUp() const {
    pollfd p{master_, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }

  std::unique_ptr<DriverLibrary> library_;
  int master_ = -1;
  PortConfig config_{};
};

TEST_F(LineDevicesTest, EveryObjectSharesThePortTheFirstOpened) {
  std::vector<IDeviceDriver*> kept;
  {
    std::string error;
    auto line = LineDevices::Open(Create(3, &kept), config_, &error);
    ASSERT_TRUE(line.has_value()) << error;
    ASSERT_EQ(line->size(), 3u);
    EXPECT_NE(line->portToken(), 0u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(line->driver(i), kept[i]);
    // The port is exclusive: an object without the token is refused, so the
    // two others cannot have opened it anew.
    std::vector<IDeviceDriver*> outsider;
    EXPECT_FALSE(LineDevices::Open(Create(1, &outsider), config_, &error).has_value());
    EXPECT_EQ(outsider[0]->Release(), 0u);
    EXPECT_FALSE(LineHungUp());
  }
  EXPECT_TRUE(LineHungUp());
  for (IDeviceDriver* driver : kept) {
    EXPECT_EQ(driver->Release(), 0u) << "the line kept a reference";
  }
}

TEST_F(LineDevicesTest, AFailedOpenClosesAndReleasesEveryObject) {
  setenv("KESTROVALDE_COM9", "/nonexistent/tty", 1);
  std::vector<IDeviceDriver*> kept;
  std::string error;
  EXPECT_FALSE(LineDevices::Open(Create(3, &kept), config_, &error).has_value());
  EXPECT_EQ(error, "初始化设备错误!");
  for (IDeviceDriver* driver : kept) EXPECT_EQ(driver->Release(), 0u);
}

// A driver object that writes what is done to it into a log the test reads.
class NotingDriver final : public IDeviceDriver {
 public:
  NotingDriver(int index, std::vector<std::string>& log) : index_(index), log_(log) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--references_ == 0) {
      Note("release");
      delete this;
      return 0;
    }
    return references_;
  }
  std::int32_t STDMETHODCALLTYPE Initialize(std::int32_t) override { return 1; }
  std::int32_t STDMETHODCALLTYPE OpenDevice(DeviceSetup* setup) override {
    Note(setup->portToken == 0 ? "open" : "adopt " + std::to_string(setup->portToken));
    if (setup->portToken == 0) setup->portToken = 0x00050006;
    return 1;
  }
  std::int32_t STDMETHODCALLTYPE GetRegisterGroups(GroupInfo**, std::int16_t*) override {
    return 0;
  }
  std::int32_t STDMETHODCALLTYPE ParseRegisterAddress(const char*, RegisterAddress*) override {
    return 0;
  }
  std::int32_t STDMETHODCALLTYPE ParseDeviceAddress(const char*, std::int32_t*) override {
    return 0;
  }
  std::int32_t STDMETHODCALLTYPE ReadRegister(const std::int32_t*, RegisterAddress*,
                                              RegisterValue*) override {
    return 0;
  }
  std::int32_t STDMETHODCALLTYPE WriteRegister(std::int32_t, std::int32_t, std::int32_t) override {
    return 1;
  }
  std::int32_t STDMETHODCALLTYPE CloseDevice(std::int32_t) override {
    Note("close");
    return 1;
  }
  const char* STDMETHODCALLTYPE GetErrorText() override { return "OK"; }

 private:
  ~NotingDriver() = default;
  void Note(const std::string& what) { log_.push_back(what + " " + std::to_string(index_)); }

  int index_;
  std::vector<std::string>& log_;
  ULONG references_ = 1;
};

TEST(LineDevicesOrder, TheOpenerOpensFirstAndIsClosedAndReleasedLast) {
  std::vector<std::string> log;
  {
    std::vector<DriverPointer> drivers;
    for (int i = 0; i < 3; ++i) drivers.emplace_back(new NotingDriver(i, log));
    std::string error;
    auto line = LineDevices::Open(std::move(drivers), PortConfig{}, &error);
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_EQ(line->portToken(), 0x00050006u);
  }
  const std::vector<std::string> expected = {"open 0",    "adopt 327686 1", "adopt 327686 2",
                                             "close 2",   "release 2",      "close 1",
                                             "release 1", "close 0",        "release 0"};
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace kv::cli
