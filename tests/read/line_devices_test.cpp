// The driver objects of several meters on one line: with the library as
// built on a pseudo-terminal that COM9 is mapped to, they share the one port
// the first opened; with objects that note what is done to them, the order
// in which they are opened, closed and released.
#include "tools/cli/read/line_devices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "read/library_on_pty.h"

namespace kv::cli {
namespace {

class LineDevicesTest : public LibraryOnPseudoTerminal {
 protected:
  using LibraryOnPseudoTerminal::Create;

  // `count` new driver objects, with a reference to each that the test keeps.
  std::vector<DriverPointer> Create(std::size_t count, std::vector<IDeviceDriver*>* kept) {
    std::vector<DriverPointer> drivers;
    for (std::size_t i = 0; i < count; ++i) {
      IDeviceDriver* one = nullptr;
      drivers.push_back(Create(&one));
      kept->push_back(one);
    }
    return drivers;
  }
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
