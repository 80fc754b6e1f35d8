// One polling cycle of a host over every register of the meter: "PARA" n and
// "Unit" n for n = 0 to 23, then "Time" 0 to 7, each read once through
// IDeviceDriver, keeping every read's outcome as the driver gave it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/device_driver_interface.h"

namespace kv::cli {

struct RegisterRead {
  std::string name;          // "PARA5", "Unit5", "Time2"
  RegisterAddress address{};  // as the driver parsed it, with the data type asked for
  bool delivered = false;
  RegisterValue value{};
  std::string error;         // the driver's message (UTF-8) when not delivered
};

class RegisterSweep {
 public:
  // Parses the device address and every register address through the
  // driver; false with the driver's message in *error on a refusal.
  bool Prepare(IDeviceDriver* driver, const std::string& deviceAddress, std::string* error);
  // Reads every register once, in the order above.
  void Run(IDeviceDriver* driver);
  const std::vector<RegisterRead>& reads() const { return reads_; }

 private:
  std::int32_t device_ = 0;
  std::vector<RegisterRead> reads_;
};

}  // namespace kv::cli
