// The meter driver on its own, outside a CMBus object, for the tests,
// benchmarks and fuzz targets that call CMBusDriver directly. No COM object
// holds it, so nothing may call its IUnknown slots.
#pragma once

#include <cstddef>
#include <memory>

#include "meter/mbus_driver.h"
#include "serial/com_port.h"

namespace kv::test {

// kSerial: a serial port, as CMBus gives its driver. kNone: no port at all,
// so that a read the slots cannot answer fails at once.
enum class MeterDriverPort { kSerial, kNone };

class StandaloneMeterDriver : public CMBusDriver {
 public:
  explicit StandaloneMeterDriver(MeterDriverPort withPort = MeterDriverPort::kSerial) {
    if (withPort == MeterDriverPort::kSerial) AttachPort(std::make_unique<CComPort>());
  }
  std::ptrdiff_t OwnerOffset() const override { return 0; }

  // A driver that uses no port of its own.
  using CDeviceDriver::SetNoPort;
  // The slots a benchmark or fuzz target starts from.
  MeterSlots& slotsToSet() { return CMBusDriver::slots_; }
  std::int32_t& slotsDeviceToSet() { return CMBusDriver::slotsDevice_; }
  SlotFillTimes& slotsFilledAtToSet() { return CMBusDriver::slotsFilledAt_; }
};

}  // namespace kv::test
