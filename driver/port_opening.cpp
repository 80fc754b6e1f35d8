// OpenDevice and CloseDevice: open and configure the serial port from the
// host's line settings, or adopt the port another driver object on the same
// line opened, named by the port token in the host's record.
#include <cstdio>

#include "driver/device_driver.h"
#include "driver/host_line_tables.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

constexpr DWORD kQueueBytes = 2048;

// The host's baud and parity indexes; anything outside a table is passed on
// as -1 for the port to refuse.
template <std::size_t N>
std::int32_t Lookup(const std::int32_t (&table)[N], std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : -1;
}

}  // namespace

std::int32_t STDMETHODCALLTYPE CDeviceDriver::OpenDevice(DeviceSetup* setup) {
  if (setup == nullptr || setup->portConfig == nullptr) {
    return Report(kStatusInitFailed);
  }
  const PortConfig& config = *setup->portConfig;
  rtsMode_ = config.rtsMode;
  timeout_ = config.timeout;

  if (setup->portToken != 0) {
    // The handles stay the opener's: this driver's port only borrows them.
    if (port_) port_->AdoptToken(setup->portToken);
    return Report(kStatusOk);
  }
  if (noPort_ != 0) return 1;
  if (!port_) {
    return Report(kStatusInitFailed);
  }

  char device[32];
  std::snprintf(device, sizeof device, "\\\\.\\COM%d", config.comIndex + 1);
  if (port_->OpenPort(device, kQueueBytes, kQueueBytes) != 0) {
    return Report(kStatusInitFailed);
  }
  // A token keeps 16 bits of each handle; a larger one would name another.
  if (!port_->FitsToken()) {
    port_->ClosePort();
    return Report(kStatusInitFailed);
  }

  const DWORD lineResult = port_->SetLineSettings(
      static_cast<DWORD>(Lookup(kHostBaudRates, config.baudIndex)), config.dataBits8 != 0 ? 8 : 7,
      Lookup(kHostParities, config.parityIndex), config.twoStopBits != 0 ? 2 : 0);
  // Only the line settings decide the opening; the rest is applied as far
  // as the device allows.
  (void)port_->SetWaitMask(EV_RXCHAR);
  (void)port_->SetFlowControl(2);
  (void)port_->SetReadPolicy(2);
  setup->portToken = static_cast<PortToken>(port_->Token());
  if (lineResult != 0) {
    return Report(kStatusInitFailed);
  }
  return 1;
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::CloseDevice(std::int32_t) {
  // A port that borrows its handles only forgets them.
  if (noPort_ == 0 && port_ && port_->IsOpen()) port_->ClosePort();
  return Report(kStatusOk);
}

}  // namespace kv
