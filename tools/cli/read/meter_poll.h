// One poll of a heat meter through IDeviceDriver, as a host makes it. The
// driver runs one transaction for a register read that its slots cannot
// answer and fills every slot whose record the reply holds; each slot is
// handed out once. So after the first transaction of a poll only the
// registers that reply filled are read (unless every register is asked for):
// a read of any other would cost a transaction of its own and fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/device_driver_interface.h"
#include "tools/cli/read/read_cause.h"
#include "tools/cli/read/telegram_log.h"

namespace kv::cli {

// The cause of a register whose record the poll's reply does not hold.
inline constexpr std::string_view kNotInReply = "not in this meter's reply";

struct RegisterReadout {
  std::string name;        // "PARA5", "Time2"
  bool delivered = false;
  bool integer = false;    // PARA read as 32-bit integer
  float floatValue = 0;
  std::int32_t intValue = 0;
  std::string text;        // Time registers
  std::optional<std::int32_t> unitFactor;  // from the matching "Unit" register
  // The driver's message (UTF-8) when it was asked and did not deliver;
  // empty for a register it was not asked for.
  std::string error;
  ReadCause cause;         // why, as the telegrams show it, when not delivered
  bool notInReply = false;  // the poll's reply holds no record for it (cause kNotInReply)
};

struct PollReport {
  int cycle = 1;                                  // which poll of the run, from 1
  std::uint32_t identification = 0;               // the meter's, BCD
  std::chrono::system_clock::time_point started;  // when this meter's poll began
  std::vector<RegisterReadout> registers;  // PARA0..23
  std::vector<RegisterReadout> dates;      // Time0..7
  int registerReads = 0;                   // the registers of the poll, Unit included
  int delivered = 0;
  // The last reply to a class 2 data request of the poll, as traced.
  std::optional<std::vector<std::uint8_t>> reply;
  bool allDelivered() const { return delivered == registerReads; }
  // The meter answered and every register its reply holds arrived: a
  // register whose record the meter does not send is no failure of the read.
  bool complete() const {
    bool any = false;
    for (const auto* group : {&registers, &dates}) {
      for (const RegisterReadout& r : *group) {
        if (!r.delivered && !r.notInReply) return false;
        any = any || r.delivered;
      }
    }
    return any;
  }
};

struct PollRules {
  // Ask the driver for every register, whatever the reply held.
  bool allRegisters = false;
};

// The parsed addresses of every register, made once per driver object.
class MeterPoll {
 public:
  // Parses the device address and every register address through the
  // driver; false with the driver's message in *error on a refusal.
  bool Prepare(IDeviceDriver* driver, const std::string& deviceAddress, std::string* error);
  // With `log` attached to the driver's telegram trace, each failed read
  // gets the cause its transaction shows, the report the poll's reply, and
  // the poll reads only what its first transaction's reply filled. A meter
  // whose selection goes unanswered, or whose first two transactions fail,
  // is asked nothing more in the poll. Without a log every register is read.
  PollReport Poll(IDeviceDriver* driver, TelegramLog* log = nullptr, const PollRules& rules = {});

 private:
  struct Target {
    std::string name;
    RegisterAddress address;
  };
  std::int32_t device_ = 0;
  std::vector<Target> para_;
  std::vector<Target> unit_;
  std::vector<Target> time_;
  // A register the last poll's reply filled: the next poll's first read, so
  // that the read which runs its transaction is one that delivers.
  std::optional<std::size_t> firstFilled_;
};

// The whole unit factor that a "Unit" register's low 16 bits stand for
// (16960 is what remains of 1 000 000).
std::int32_t UnitFactorOf(std::int16_t unitRegister);

}  // namespace kv::cli
