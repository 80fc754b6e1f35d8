// Tells which of the readouts a simulated meter sent a value read through
// the driver comes from: the value must equal what some readout the meter
// put on the line carries for that register. Readouts are rebuilt from their
// index (they are a function of it), the recent ones kept at hand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/cli/soak/register_sweep.h"
#include "tools/simulator/meter_identity.h"
#include "tools/simulator/meter_readout.h"

namespace kv::cli {

class ReadoutMatcher {
 public:
  explicit ReadoutMatcher(const sim::MeterIdentity& meter);

  // The newest readout among those flagged in `sent` (by readout index) that
  // carries the delivered value of `read`; none when no readout sent does.
  // "PARA" registers compare the field of the data type asked for, "Unit"
  // registers the low 16 bits of the unit factor, "Time" registers the text.
  std::optional<std::uint32_t> Match(const RegisterRead& read, const std::vector<bool>& sent);

  // What readout `index` carries for the register of `read`, as text.
  std::string ExpectedText(const RegisterRead& read, std::uint32_t index);

 private:
  static constexpr std::size_t kKept = 64;
  struct Kept {
    std::optional<std::uint32_t> index;
    sim::ExpectedReadings readings;
  };

  const sim::ExpectedReadings& Readings(std::uint32_t index);

  sim::MeterIdentity meter_;
  std::array<Kept, kKept> kept_;
};

// The delivered value of a read, as text.
std::string DeliveredText(const RegisterRead& read);

}  // namespace kv::cli
