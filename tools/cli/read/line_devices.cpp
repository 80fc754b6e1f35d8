/*
 * Opens, watches and reopens a group of driver objects that share one serial port. The first
 * object owns the opening and the others depend on its token, so opening runs front to back and
 * closing back to front.
 */
#include "tools/cli/read/line_devices.h"

#include "tools/cli/read/removed_device.h"

namespace kv::cli {

std::optional<LineDevices> LineDevices::Open(std::vector<DriverPointer> drivers,
                                             const PortConfig& config, std::string* error) {
  LineDevices line;
  line.config_ = config;
  line.devices_.reserve(drivers.size());
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    // The token is 0 while the list is empty, which makes the first object open the port; later
    // ones adopt it.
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

bool LineDevices::PortGone() {
  for (const OpenedDevice& device : devices_) {
    // Once set, the flag spares further checks and stays until Reopen clears it.
    if (gone_) break;
    gone_ = IsRemovedDeviceError(device.PortError());
  }
  return gone_;
}

bool LineDevices::Reopen(std::string* error) {
  // The sharers let go of the old handles before the opener closes them.
  for (std::size_t i = devices_.size(); i-- > 1;) devices_[i].driver()->CloseDevice(0);
  if (devices_.empty() || !devices_.front().Reopen(config_, 0, error)) return false;
  for (std::size_t i = 1; i < devices_.size(); ++i) {
    // The token is read again here because the opener's reopening may have changed it.
    if (!devices_[i].Reopen(config_, portToken(), error)) return false;
  }
  gone_ = false;
  return true;
}

// Popped one by one, since a vector does not promise the order in which it destroys its elements.
void LineDevices::CloseAll() {
  while (!devices_.empty()) devices_.pop_back();
}

}  // namespace kv::cli
