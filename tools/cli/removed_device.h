// Whether a port's Win32 error says that its device is gone: a USB adapter
// unplugged, a terminal hung up. Windows drivers answer a removed port's
// handle with ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED
// or ERROR_GEN_FAILURE; the driver's Linux layer gives ERROR_DEVICE_REMOVED.
// Asked only of a port that was open, where "access denied" cannot mean
// that another program holds it.
#pragma once

#include <cstdint>

namespace kv::cli {

inline constexpr std::uint32_t kErrorDeviceRemoved = 1617;

constexpr bool IsRemovedDeviceError(std::uint32_t win32Error) {
  constexpr std::uint32_t kAccessDenied = 5;
  constexpr std::uint32_t kBadCommand = 22;
  constexpr std::uint32_t kGenFailure = 31;
  return win32Error == kErrorDeviceRemoved || win32Error == kBadCommand ||
         win32Error == kAccessDenied || win32Error == kGenFailure;
}

}  // namespace kv::cli
