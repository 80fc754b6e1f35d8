#include "tools/cli/common/opened_device.h"

#include "driver/line_access.h"
#include "tools/cli/common/gbk_text.h"

namespace kv::cli {

std::optional<OpenedDevice> OpenedDevice::Open(DriverPointer driver, const PortConfig& config,
                                               PortToken sharedPort, std::string* error) {
  // Held from here on, so that a failed open is closed as well: the driver
  // may have opened the port before the line settings were refused.
  OpenedDevice device(std::move(driver), 0);
  if (!device.OpenPort(config, sharedPort, error)) return std::nullopt;
  return device;
}

bool OpenedDevice::OpenPort(const PortConfig& config, PortToken sharedPort, std::string* error) {
  DeviceSetup setup{};
  setup.portConfig = &config;
  setup.portToken = sharedPort;
  if (!driver_->OpenDevice(&setup)) {
    // Before the close, which resets the driver's status.
    *error = GbkToUtf8(driver_->GetErrorText());
    return false;
  }
  portToken_ = setup.portToken;
  return true;
}

bool OpenedDevice::Reopen(const PortConfig& config, PortToken sharedPort, std::string* error) {
  driver_->CloseDevice(0);
  portToken_ = 0;
  if (OpenPort(config, sharedPort, error)) return true;
  driver_->CloseDevice(0);
  return false;
}

std::uint32_t OpenedDevice::PortError() const {
  void* access = nullptr;
  if (FAILED(driver_->QueryInterface(IID_ILineAccess, &access))) return 0;
  auto* lineAccess = static_cast<ILineAccess*>(access);
  const std::uint32_t error = lineAccess->PortError();
  lineAccess->Release();
  return error;
}

OpenedDevice::~OpenedDevice() {
  if (driver_) driver_->CloseDevice(0);
}

}  // namespace kv::cli
