#include "tools/cli/opened_device.h"

#include "tools/cli/gbk_text.h"

namespace kv::cli {

std::optional<OpenedDevice> OpenedDevice::Open(DriverPointer driver, const PortConfig& config,
                                               PortToken sharedPort, std::string* error) {
  DeviceSetup setup{};
  setup.portConfig = &config;
  setup.portToken = sharedPort;
  // Held from here on, so that a failed open is closed as well: the driver
  // may have opened the port before the line settings were refused.
  OpenedDevice device(std::move(driver), 0);
  if (!device.driver_->OpenDevice(&setup)) {
    // Before the close, which resets the driver's status.
    *error = GbkToUtf8(device.driver_->GetErrorText());
    return std::nullopt;
  }
  device.portToken_ = setup.portToken;
  return device;
}

OpenedDevice::~OpenedDevice() {
  if (driver_) driver_->CloseDevice(0);
}

}  // namespace kv::cli
