// A driver object from the library's class factory with its port open. It
// closes the device and releases the object when it goes, whichever way the
// caller leaves, as a host must before it unloads the library.
#pragma once

#include <optional>
#include <string>

#include "driver/host_records.h"
#include "tools/cli/driver_library.h"

namespace kv::cli {

class OpenedDevice {
 public:
  // OpenDevice with `config`: opens its port, or with a nonzero `sharedPort`
  // adopts the port that another object opened and handed out as that token,
  // as a host does for several meters on one line. None when OpenDevice
  // fails, with the driver's message (UTF-8) in *error; the object is closed
  // and released then too. The library must outlive the device.
  static std::optional<OpenedDevice> Open(DriverPointer driver, const PortConfig& config,
                                          PortToken sharedPort, std::string* error);

  OpenedDevice(OpenedDevice&&) noexcept = default;
  OpenedDevice& operator=(OpenedDevice&&) = delete;
  ~OpenedDevice();

  IDeviceDriver* driver() const { return driver_.get(); }
  // The token the driver gave back from OpenDevice, for objects that share the port.
  PortToken portToken() const { return portToken_; }

 private:
  OpenedDevice(DriverPointer driver, PortToken portToken)
      : driver_(std::move(driver)), portToken_(portToken) {}

  DriverPointer driver_;  // null once moved from
  PortToken portToken_;
};

}  // namespace kv::cli
