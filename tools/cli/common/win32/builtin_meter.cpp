/*
 * Refuses the simulated meter on Windows: Start ignores the meter arguments, writes *error, which
 * must not be null, and returns null.
 */
#include "tools/cli/common/builtin_meter.h"

namespace kv::cli {

std::unique_ptr<BuiltinMeter> BuiltinMeter::Start(const std::vector<std::uint32_t>&, std::uint32_t,
                                                  std::string* error) {
  *error = "the built-in simulated meter needs a pseudo-terminal, which Windows lacks; give --port COMn";
  return nullptr;
}

}  // namespace kv::cli
