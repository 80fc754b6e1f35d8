// The driver objects of every meter on one line, held as a host holds them:
// the first object's OpenDevice opens the port, every later object adopts it
// by the token the first handed back. They are closed and released adopters
// first, last one first, and the opener last, so that the shared handles
// stay valid as long as any object holds them.
//
// A port whose device goes away (an adapter unplugged, a terminal hung up)
// stays gone for the objects: every read on it fails. Reopen opens it again
// once the device is back at its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/host_records.h"
#include "tools/cli/common/driver_library.h"
#include "tools/cli/common/opened_device.h"

namespace kv::cli {

class LineDevices {
 public:
  // Opens the objects in order on the line of `config`. None when an
  // OpenDevice fails, with that driver's message (UTF-8) in *error; every
  // object has then been closed and released. The library must outlive the
  // devices.
  static std::optional<LineDevices> Open(std::vector<DriverPointer> drivers,
                                         const PortConfig& config, std::string* error);

  LineDevices(LineDevices&&) noexcept = default;
  LineDevices& operator=(LineDevices&&) = delete;
  ~LineDevices() { CloseAll(); }

  std::size_t size() const { return devices_.size(); }
  IDeviceDriver* driver(std::size_t index) const { return devices_[index].driver(); }
  // The token of the port that every object shares.
  PortToken portToken() const { return devices_.empty() ? 0 : devices_.front().portToken(); }

  // True once an object's port has reported that its device is gone, until
  // Reopen succeeds.
  bool PortGone();
  // The Win32 error of the last operation of object `index`'s port.
  std::uint32_t PortError(std::size_t index) const { return devices_[index].PortError(); }
  // Opens the port again with the settings it was opened with: CloseDevice
  // and OpenDevice for the opener, then every other object adopts its new
  // token. False, with the driver's message in *error, while the device is
  // not back; the port then stays gone, and every object closed.
  bool Reopen(std::string* error);

 private:
  LineDevices() = default;
  void CloseAll();

  std::vector<OpenedDevice> devices_;  // the opener first
  PortConfig config_{};
  bool gone_ = false;
};

}  // namespace kv::cli
