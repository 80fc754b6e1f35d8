/*
 * Opens one driver object after another on a shared port and closes them in reverse. If one fails,
 * the objects not yet tried are released first, and the destructor of the partly filled line then
 * closes the opened ones.
 */
#include "tools/cli/line_devices.h"

namespace kv::cli {

std::optional<LineDevices> LineDevices::Open(std::vector<DriverPointer> drivers,
                                             const PortConfig& config, std::string* error) {
  LineDevices line;
  line.devices_.reserve(drivers.size());
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    std::optional<OpenedDevice> device =
        OpenedDevice::Open(std::move(drivers[i]), config, line.portToken(), error);
    if (!device) {
      // The objects not reached yet go first, then those already open.
      while (drivers.size() > i + 1) drivers.pop_back();
      return std::nullopt;
    }
    line.devices_.push_back(std::move(*device));
  }
  return line;
}

void LineDevices::CloseAll() {
  while (!devices_.empty()) devices_.pop_back();
}

}  // namespace kv::cli
