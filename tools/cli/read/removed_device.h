// Whether a port's Win32 error says that its device is gone: a USB adapter
// unplugged, a terminal hung up. Windows drivers answer a removed port's
// handle with ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED
// or ERROR_GEN_FAILURE; the driver's Linux layer gives ERROR_DEVICE_REMOVED;
// Wine, on a hung-up terminal, fails reads with ERROR_BROKEN_PIPE and every
// other call with ERROR_NOT_READY. Asked only of a port that was open, where
// "access denied" cannot mean that another program holds it.
#pragma once

#include <cstdint>

namespace kv::cli {

constexpr bool IsRemovedDeviceError(std::uint32_t win32Error) {
  constexpr std::uint32_t kErrors[] = {
      1617,  // ERROR_DEVICE_REMOVED
      22,    // ERROR_BAD_COMMAND
      5,     // ERROR_ACCESS_DENIED
      31,    // ERROR_GEN_FAILURE
      21,    // ERROR_NOT_READY
      109,   // ERROR_BROKEN_PIPE
  };
  for (const std::uint32_t error : kErrors) {
    if (error == win32Error) return true;
  }
  return false;
}

}  // namespace kv::cli
