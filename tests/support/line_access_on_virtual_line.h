// A line of simulated meters on the virtual serial line and clock, and a
// driver object from the library's class factory (linked in) whose port is
// open on it: a scan runs through the object's line access, the same path
// the tool takes through the library it loads, on virtual time. For the
// scan's tests and benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/module_exports.h"
#include "driver/device_driver_interface.h"
#include "driver/line_access.h"
#include "tests/support/simulated_bus_on_virtual_line.h"
#include "tools/scan/line_access_scan_line.h"
#include "tools/scan/meter_prober.h"
#include "tools/scan/response_wait.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::test {

class LineAccessOnVirtualLine {
 public:
  // COM9 at the host's baud index `baudIndex` (4: 2400), 8E1, the meters on
  // it paced at `baud`.
  LineAccessOnVirtualLine(std::vector<sim::SlaveConfig> meters, std::uint32_t baud = 2400,
                          std::int32_t baudIndex = 4)
      : baud_(baud), bus_(line_, std::move(meters), baud) {
    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
        S_OK) {
      failure_ = "no class factory";
      return;
    }
    void* object = nullptr;
    const HRESULT created = factory->CreateInstance(nullptr, IID_IDeviceDriver, &object);
    factory->Release();
    if (created != S_OK) {
      failure_ = "no driver object";
      return;
    }
    driver_ = static_cast<IDeviceDriver*>(object);
    config_.comIndex = 8;  // COM9
    config_.baudIndex = baudIndex;
    config_.dataBits8 = 1;
    config_.parityIndex = 1;  // even
    config_.timeout = 1000;
    DeviceSetup setup{};
    setup.portConfig = &config_;
    if (driver_->OpenDevice(&setup) != 1) {
      failure_ = "OpenDevice failed";
      return;
    }
    void* access = nullptr;
    if (driver_->QueryInterface(IID_ILineAccess, &access) != S_OK) {
      failure_ = "no line access";
      return;
    }
    access_ = static_cast<ILineAccess*>(access);
    scanLine_ = std::make_unique<scan::LineAccessScanLine>(*access_);
  }
  ~LineAccessOnVirtualLine() {
    scanLine_.reset();
    if (access_ != nullptr) access_->Release();
    if (driver_ != nullptr) {
      driver_->CloseDevice(0);
      driver_->Release();
    }
  }
  LineAccessOnVirtualLine(const LineAccessOnVirtualLine&) = delete;
  LineAccessOnVirtualLine& operator=(const LineAccessOnVirtualLine&) = delete;

  // Empty when the line is ready to scan, else what failed.
  const std::string& failure() const { return failure_; }
  scan::ScanLine& scanLine() { return *scanLine_; }
  // The standard's wait at the line's baud rate, and `retries`.
  scan::ProbeSettings Settings(unsigned retries = 0) const {
    return {scan::StandardResponseWaitMs(baud_), retries};
  }

  sim::MeterBus& bus() { return bus_.bus(); }
  posix::VirtualClock& clock() { return clock_; }
  posix::VirtualLine& line() { return line_; }
  ILineAccess& access() { return *access_; }

 private:
  std::uint32_t baud_;
  posix::VirtualClock clock_;
  posix::VirtualLine line_{clock_, "\\\\.\\COM9"};
  SimulatedBusOnVirtualLine bus_;
  PortConfig config_{};
  IDeviceDriver* driver_ = nullptr;
  ILineAccess* access_ = nullptr;
  std::unique_ptr<scan::LineAccessScanLine> scanLine_;
  std::string failure_;
};

}  // namespace kv::test
