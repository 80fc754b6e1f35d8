// Devices that are not terminals: a test registers a virtual line under a
// device name, and CreateFileA opens it instead of a path.
#pragma once

#include <memory>
#include <string>

#include "comm_device.h"

namespace kv::posix {

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // True when this provider answers for `name` (a Win32 name or a path).
  virtual bool Claims(const std::string& name) const = 0;
  // Opens the device; nullptr with `error` set when it cannot be opened.
  virtual std::unique_ptr<CommDevice> Open(DWORD& error) = 0;
};

void RegisterProvider(DeviceProvider* provider);
void UnregisterProvider(DeviceProvider* provider);
// The provider that answers for `name` or for `path`, or nullptr.
DeviceProvider* FindProvider(const std::string& name, const std::string& path);

}  // namespace kv::posix
