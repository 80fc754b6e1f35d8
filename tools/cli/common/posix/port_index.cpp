#include <cstdlib>

#include "tools/cli/common/port_name.h"

namespace kv::cli {

std::optional<std::int16_t> ComIndexForPort(const std::string& port, std::string* error) {
  if (const auto number = ComNumber(port)) return static_cast<std::int16_t>(*number - 1);
  if (port.empty() || port[0] != '/') {
    *error = "--port takes COMn or a device path, not \"" + port + "\"";
    return std::nullopt;
  }
  // The POSIX layer finds COM1 through this variable.
  setenv("KESTROVALDE_COM1", port.c_str(), 1);
  return std::int16_t{0};
}

}  // namespace kv::cli
