// The simulated heat meter that `kestrovalde read` talks to when no port is
// given: served on a new pseudo-terminal from a thread of the tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv::cli {

class BuiltinMeter {
 public:
  // Starts the meter with the given secondary address, paced at `baud`; null
  // with a reason in *error where there are no pseudo-terminals.
  static std::unique_ptr<BuiltinMeter> Start(std::uint32_t address, std::uint32_t baud,
                                             std::string* error);
  virtual ~BuiltinMeter() = default;
  // The serial device the driver opens.
  virtual const std::string& path() const = 0;
};

}  // namespace kv::cli
