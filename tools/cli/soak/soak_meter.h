// The simulated heat meter of a soak run: served on a new pseudo-terminal
// from a thread of the tool, with faults injected into its answers in
// rotation, and a record of what it answered that the soak checks the
// driver's values against.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/simulator/fault_plan.h"
#include "tools/simulator/meter_identity.h"
#include "tools/simulator/meter_slave.h"

namespace kv::cli {

// Which answers the rotating faults hit.
enum class SoakFaultTarget {
  kData,        // only RSP_UD answers to class 2 data requests
  kAll,         // any answer, acknowledgements (E5) included
  kAlternate,   // each fault kind once on the data, once on any answer
};

struct SoakMeterSettings {
  sim::MeterIdentity meter;
  std::uint32_t baud = 115200;
  std::chrono::milliseconds responseDelay{2};
  // The kinds injected in turn; empty for none.
  std::vector<sim::FaultKind> faults;
  // About one fault every this many transactions; 0 for none.
  std::uint32_t faultEvery = 10;
  SoakFaultTarget target = SoakFaultTarget::kAlternate;
  // Readouts the run may reach, to size the record once.
  std::size_t expectedReadouts = 0;
};

inline constexpr std::size_t kFaultKindCount = 8;  // sim::FaultKind, kNone included

// A copy of the meter's record, taken between polls.
struct SoakMeterActivity {
  sim::SlaveCounters counters;
  // Faults injected, by kind and by the answer they hit: [kind][0] into an
  // acknowledgement, [kind][1] into user data.
  std::array<std::array<std::uint64_t, 2>, kFaultKindCount> faults{};
  // One flag per readout built, by readout index: true when the readout's
  // records went out on the line (unharmed, or cut, late, with a bad check
  // byte, with bytes behind it, or overlaid by a second slave), false when it
  // was silenced or replaced by noise.
  std::vector<bool> readoutsSent;
};

class SoakMeter {
 public:
  // Starts the meter; null with a reason in *error where there are no
  // pseudo-terminals.
  static std::unique_ptr<SoakMeter> Start(const SoakMeterSettings& settings, std::string* error);
  virtual ~SoakMeter() = default;
  // The serial device the driver opens.
  virtual const std::string& path() const = 0;
  // Copies the record into *activity, reusing its storage.
  virtual void TakeActivity(SoakMeterActivity* activity) const = 0;
};

}  // namespace kv::cli
