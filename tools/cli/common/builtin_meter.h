// The simulated heat meters that `kestrovalde read` talks to when no port is
// given: one line of them, served on a new pseudo-terminal from a thread of
// the tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::cli {

class BuiltinMeter {
 public:
  // Starts a meter for each identification number, all on one line paced at
  // `baud`, the n-th with primary address n; null with a reason in *error
  // where there are no pseudo-terminals.
  static std::unique_ptr<BuiltinMeter> Start(const std::vector<std::uint32_t>& identifications,
                                             std::uint32_t baud, std::string* error);
  virtual ~BuiltinMeter() = default;
  // The serial device the driver opens.
  virtual const std::string& path() const = 0;
};

}  // namespace kv::cli
