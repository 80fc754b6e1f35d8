// One poll of a heat meter through IDeviceDriver, as a host makes it: every
// "PARA", "Unit" and "Time" register read once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/device_driver_interface.h"
#include "tools/cli/read_cause.h"
#include "tools/cli/telegram_log.h"

namespace kv::cli {

struct RegisterReadout {
  std::string name;        // "PARA5", "Time2"
  bool delivered = false;
  bool integer = false;    // PARA read as 32-bit integer
  float floatValue = 0;
  std::int32_t intValue = 0;
  std::string text;        // Time registers
  std::optional<std::int32_t> unitFactor;  // from the matching "Unit" register
  std::string error;       // the driver's message (UTF-8) when not delivered
  ReadCause cause;         // why, as the telegrams show it, when not delivered
};

struct PollReport {
  int cycle = 1;                                  // which poll of the run, from 1
  std::uint32_t identification = 0;               // the meter's, BCD
  std::chrono::system_clock::time_point started;  // when this meter's poll began
  std::vector<RegisterReadout> registers;  // PARA0..23
  std::vector<RegisterReadout> dates;      // Time0..7
  int registerReads = 0;                   // every ReadRegister call, Unit included
  int delivered = 0;
  // The last reply to a class 2 data request of the poll, as traced.
  std::optional<std::vector<std::uint8_t>> reply;
  bool allDelivered() const { return delivered == registerReads; }
};

// The parsed addresses of every register, made once per driver object.
class MeterPoll {
 public:
  // Parses the device address and every register address through the
  // driver; false with the driver's message in *error on a refusal.
  bool Prepare(IDeviceDriver* driver, const std::string& deviceAddress, std::string* error);
  // With `log` attached to the driver's telegram trace, each failed read
  // gets the cause its transaction shows, and the report the poll's reply.
  PollReport Poll(IDeviceDriver* driver, TelegramLog* log = nullptr) const;

 private:
  struct Target {
    std::string name;
    RegisterAddress address;
  };
  std::int32_t device_ = 0;
  std::vector<Target> para_;
  std::vector<Target> unit_;
  std::vector<Target> time_;
};

// The whole unit factor that a "Unit" register's low 16 bits stand for
// (16960 is what remains of 1 000 000).
std::int32_t UnitFactorOf(std::int16_t unitRegister);

}  // namespace kv::cli
