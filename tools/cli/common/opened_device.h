// A driver object from the library's class factory with its port open. It
// closes the device and releases the object when it goes, whichever way the
// caller leaves, as a host must before it unloads the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/host_records.h"
#include "tools/cli/common/driver_library.h"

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

  // The Win32 error of the object's port's last operation (ILineAccess); 0
  // when there was none, or the library offers no line access.
  std::uint32_t PortError() const;
  // Closes the device and opens it again as Open does: with `sharedPort`
  // 0 the port itself, else by adopting that token. False with the driver's
  // message in *error when OpenDevice fails; the device is closed then.
  bool Reopen(const PortConfig& config, PortToken sharedPort, std::string* error);

 private:
  OpenedDevice(DriverPointer driver, PortToken portToken)
      : driver_(std::move(driver)), portToken_(portToken) {}
  bool OpenPort(const PortConfig& config, PortToken sharedPort, std::string* error);

  DriverPointer driver_;  // null once moved from
  PortToken portToken_;
};

}  // namespace kv::cli
