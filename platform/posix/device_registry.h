// Devices that are not terminals: a test registers a virtual line under a
// device name, and CreateFileA opens it instead of a path. The registry has a
// lock of its own: providers come and go outside any Win32 call.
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
// Returns once no open through `provider` is under way.
void UnregisterProvider(DeviceProvider* provider);
// Opens the device of the provider that answers for `name` or for `path`
// into `device` (nullptr with `error` set when it cannot be opened). False
// when no provider answers for either.
bool OpenThroughProvider(const std::string& name, const std::string& path,
                         std::unique_ptr<CommDevice>& device, DWORD& error);

}  // namespace kv::posix
