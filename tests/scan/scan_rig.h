// A line of simulated meters on the virtual serial line and clock, and a
// driver object from the library's class factory (linked in) whose port is
// open on it: the scan runs through the object's line access, the same path
// the tool takes through the library it loads, on virtual time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/module_exports.h"
#include "driver/device_driver_interface.h"
#include "driver/line_access.h"
#include "support/simulated_bus_peer.h"
#include "tools/scan/line_access_scan_line.h"
#include "tools/scan/primary_scan.h"
#include "tools/scan/response_wait.h"
#include "tools/scan/secondary_search.h"
#include "tools/simulator/meter_identity.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::test {

// Configs turns short meter descriptions into simulator settings, and ScanRig puts those meters on
// a virtual line, opens a driver object on it and wraps the driver's line access for the scanner.
// Secondary and Primary then run a whole scan through that wrapper and return its result. Setup
// steps record failures without stopping the test, so a test has to check ready() before it starts
// a scan. Found and Addresses both return sorted lists, which lets a test compare what was found
// with what is on the bus directly.
inline constexpr std::uint32_t kScanBaud = 2400;
// Belongs with kScanBaud: the rig gives the rate to the simulated bus and the index to the
// driver's port configuration, so a test that changes one has to change the other.
inline constexpr std::int32_t kScanBaudIndex = 4;

// A meter of the bus: its identification number in decimal, manufacturer
// letters, version, medium and primary address.
struct BusMeter {
  std::uint32_t identification;
  const char* manufacturer = "KVD";
  std::uint8_t version = 1;
  std::uint8_t medium = sim::kMediumHeat;
  int primary = -1;  // -1: its place on the bus (1, 2, ...)
};

inline scan::SecondaryAddress AddressOf(const sim::MeterIdentity& meter) {
  // The number changes from decimal to BCD, one digit to four bits: 12345678 becomes 0x12345678,
  // the form in which scan results carry it.
  return {sim::DecimalToBcd(meter.identification), meter.manufacturer, meter.version, meter.medium};
}

inline std::vector<sim::SlaveConfig> Configs(const std::vector<BusMeter>& meters,
                                             sim::FdReset fdReset) {
  std::vector<sim::SlaveConfig> configs;
  for (const BusMeter& m : meters) {
    sim::SlaveConfig config;
    config.meter.identification = m.identification;
    config.meter.manufacturer = *sim::EncodeManufacturer(m.manufacturer);
    config.meter.version = m.version;
    config.meter.medium = m.medium;
    // The size is read before the push, so the first meter gets 1 and the third gets 3. An
    // explicit 0 is kept, since only negative values ask for the place on the bus.
    config.meter.primaryAddress = static_cast<std::uint8_t>(
        m.primary >= 0 ? m.primary : static_cast<int>(configs.size()) + 1);
    config.fdReset = fdReset;
    configs.push_back(config);
  }
  return configs;
}

class ScanRig {
 public:
  explicit ScanRig(std::vector<sim::SlaveConfig> meters, std::uint32_t baud = kScanBaud,
                   std::int32_t baudIndex = kScanBaudIndex)
      : baud_(baud), bus_(line_, std::move(meters), baud) {
    IClassFactory* factory = nullptr;
    // EXPECT and early returns, because gtest's ASSERT macros cannot be used in a constructor. An
    // early return leaves scanLine_ null, which ready() reports.
    EXPECT_EQ(DllGetClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    if (factory == nullptr) return;
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDeviceDriver, &object), S_OK);
    factory->Release();
    driver_ = static_cast<IDeviceDriver*>(object);
    if (driver_ == nullptr) return;
    // The index counts from zero, so 8 is COM9, the name line_ is created with; the two must agree
    // for the driver to open the virtual line.
    config_.comIndex = 8;  // COM9
    config_.baudIndex = baudIndex;
    config_.dataBits8 = 1;
    config_.parityIndex = 1;  // even
    config_.timeout = 1000;
    DeviceSetup setup{};
    setup.portConfig = &config_;
    EXPECT_EQ(driver_->OpenDevice(&setup), 1);
    void* access = nullptr;
    // A successful QueryInterface adds a reference of its own, so the destructor releases access_
    // as well as driver_.
    EXPECT_EQ(driver_->QueryInterface(IID_ILineAccess, &access), S_OK);
    access_ = static_cast<ILineAccess*>(access);
    if (access_ != nullptr) scanLine_ = std::make_unique<scan::LineAccessScanLine>(*access_);
  }
  ~ScanRig() {
    // Either pointer is null if the constructor returned early or a query failed. The line access
    // is given back before the device is closed and the driver released.
    if (access_ != nullptr) access_->Release();
    if (driver_ != nullptr) {
      driver_->CloseDevice(0);
      driver_->Release();
    }
  }
  // A copy would release the same two interface pointers a second time.
  ScanRig(const ScanRig&) = delete;
  ScanRig& operator=(const ScanRig&) = delete;

  scan::ProbeSettings Settings(unsigned retries = 0) const {
    // At 2400 baud this is 213 ms: 330 bit times take 137.5 ms, and 50 ms and 25 ms are added.
    return {scan::StandardResponseWaitMs(baud_), retries};
  }

  scan::ScanResult Secondary(scan::SecondaryMask mask = {}, scan::ProbeSettings settings = {},
                             scan::ScanObserver* observer = nullptr) {
    // A listenMs of 0 replaces the settings as a whole, retries included. A test that wants
    // retries starts from Settings(retries), which fills in the wait.
    if (settings.listenMs == 0) settings = Settings();
    scan::MeterProber prober(*scanLine_, settings);
    return scan::SearchSecondary(prober, mask, observer);
  }

  scan::ScanResult Primary(scan::ProbeSettings settings = {}) {
    if (settings.listenMs == 0) settings = Settings();
    scan::MeterProber prober(*scanLine_, settings);
    return scan::ScanPrimary(prober, nullptr);
  }

  // The secondary addresses of the bus's meters, sorted.
  std::vector<scan::SecondaryAddress> Addresses() {
    std::vector<scan::SecondaryAddress> all;
    for (std::size_t i = 0; i < bus_.bus().size(); ++i) {
      all.push_back(AddressOf(bus_.bus().meter(i).config().meter));
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  // The scan methods dereference scanLine_ without a check of their own, so this must be true
  // before they are called.
  bool ready() const { return scanLine_ != nullptr; }
  sim::MeterBus& bus() { return bus_.bus(); }
  posix::VirtualClock& clock() { return clock_; }
  posix::VirtualLine& line() { return line_; }
  ILineAccess& access() { return *access_; }
  IDeviceDriver& driver() { return *driver_; }

 private:
  std::uint32_t baud_;
  // The order of these members matters: line_ is built on clock_ and bus_ on line_, and they are
  // destroyed in reverse.
  posix::VirtualClock clock_;
  posix::VirtualLine line_{clock_, "\\\\.\\COM9"};
  SimulatedBusPeer bus_;
  PortConfig config_{};
  IDeviceDriver* driver_ = nullptr;
  ILineAccess* access_ = nullptr;
  std::unique_ptr<scan::LineAccessScanLine> scanLine_;
};

// The addresses a scan found, sorted.
inline std::vector<scan::SecondaryAddress> Found(const scan::ScanResult& result) {
  std::vector<scan::SecondaryAddress> found;
  // Duplicates are kept, so a meter reported twice makes the comparison with the bus's addresses
  // fail.
  for (const scan::FoundMeter& meter : result.meters) found.push_back(meter.address);
  std::sort(found.begin(), found.end());
  return found;
}

// Each entry brings its own leading space, so the text can directly follow a label such as
// "found:".
inline std::string Describe(const std::vector<scan::SecondaryAddress>& addresses) {
  std::string text;
  for (const scan::SecondaryAddress& a : addresses) text += " " + scan::AddressText(a);
  return text.empty() ? " (none)" : text;
}

inline std::string Describe(const std::vector<scan::Unresolved>& unresolved) {
  std::string text;
  for (const scan::Unresolved& u : unresolved) text += " [" + u.where + ": " + u.why + "]";
  return text.empty() ? " (none)" : text;
}

}  // namespace kv::test
