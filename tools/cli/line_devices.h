// The driver objects of every meter on one line, held as a host holds them:
// the first object's OpenDevice opens the port, every later object adopts it
// by the token the first handed back. They are closed and released adopters
// first, last one first, and the opener last, so that the shared handles
// stay valid as long as any object holds them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "driver/host_records.h"
#include "tools/cli/driver_library.h"
#include "tools/cli/opened_device.h"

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

 private:
  LineDevices() = default;
  void CloseAll();

  std::vector<OpenedDevice> devices_;  // the opener first
};

}  // namespace kv::cli
