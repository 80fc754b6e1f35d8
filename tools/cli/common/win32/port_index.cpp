#include "tools/cli/common/port_name.h"

namespace kv::cli {

std::optional<std::int16_t> ComIndexForPort(const std::string& port, std::string* error) {
  if (const auto number = ComNumber(port)) return static_cast<std::int16_t>(*number - 1);
  *error = "--port takes COMn, not \"" + port + "\"";
  return std::nullopt;
}

}  // namespace kv::cli
