// One line of a threaded host: a CMBus of its own on its meter's COM port,
// polled as a host polls, every "PARA" and "Time" register once per cycle, so
// that each cycle is one bus transaction and delivers one readout of the
// meter. Each value read is compared with the readout the meter built, and the
// reply's header with the meter's identification, so a value that came from
// any other meter is reported. The meter is the simulator's, on a
// pseudo-terminal (under Wine too, where a COM port is mapped to one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "com_api.h"
#include "driver/device_driver_interface.h"
#include "tools/simulator/meter_identity.h"

namespace kv::test {

class LinePoller {
 public:
  // Port settings of the pseudo-terminals the meters are served on: 115200
  // baud, 8N1 (a pseudo-terminal carries no parity).
  static PortConfig LineConfig(int comNumber);

  // Takes over `driver`, a new object holding one reference (null: Open fails).
  LinePoller(IDeviceDriver* driver, const sim::MeterIdentity& meter, int comNumber);
  ~LinePoller();
  LinePoller(const LinePoller&) = delete;
  LinePoller& operator=(const LinePoller&) = delete;

  // Opens the object's port; what failed, or "".
  std::string Open();
  // Cycle `index` (0 for the first): what differed from the meter's readout
  // `index`, one entry per register, or nothing.
  std::vector<std::string> Poll(std::uint32_t index);
  // Closes the port and releases the object; what failed, or "".
  std::string Close();

  // Open, `cycles` polls (with `afterCycle` after each) and Close: what went
  // wrong, each entry naming the line, at most one per cycle.
  std::vector<std::string> Run(std::uint32_t cycles, const std::function<void()>& afterCycle);

 private:
  static void OnTelegram(void* context, const char* label, const std::uint8_t* bytes,
                         std::int32_t count);
  std::vector<std::string> CheckReplyHeader() const;

  sim::MeterIdentity meter_;
  int comNumber_;
  PortConfig config_{};
  IDeviceDriver* driver_ = nullptr;
  std::int32_t device_ = 0;
  std::vector<std::uint8_t> lastReply_;  // the last "Read Receive" telegram
};

}  // namespace kv::test
