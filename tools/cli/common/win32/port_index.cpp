#include "tools/cli/common/port_name.h"

namespace kv::cli {

std::optional<std::int16_t> ComIndexForPort(const std::string& port, std::string* error) {
  if (const auto number = ComNumber(port)) return static_cast<std::int16_t>(*number - 1);
  if (NamesGateway(port)) {
    // The driver opens COM ports only: a gateway's maker supplies a virtual
    // COM port driver that makes the gateway one.
    *error = "--port " + port +
             ": on Windows a TCP gateway is reached through the virtual COM port driver its "
             "maker supplies; give the COMn it installs";
    return std::nullopt;
  }
  *error = "--port takes COMn, not \"" + port + "\"";
  return std::nullopt;
}

}  // namespace kv::cli
