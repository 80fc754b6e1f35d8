/*
 * Turns a --port argument into the zero-based COM index. A COM name is just counted down by one,
 * COM3 giving 2; a path or gateway is stored in this process's environment as COM1 and answered
 * with 0, so a later call of that kind replaces the earlier one.
 */
#include <cstdlib>

#include "gateway_address.h"
#include "tools/cli/common/port_name.h"

namespace kv::cli {

std::optional<std::int16_t> ComIndexForPort(const std::string& port, std::string* error) {
  if (const auto number = ComNumber(port)) return static_cast<std::int16_t>(*number - 1);
  const bool gateway = NamesGateway(port);
  if (gateway && !gateway::ParseGatewayAddress(port)) {
    *error = "--port " + port +
             ": a gateway is tcp://HOST:PORT (a host name or address, a port from 1 to 65535)";
    return std::nullopt;
  }
  // Only a leading slash marks a device path, so a relative name such as "ttyUSB0" is refused.
  if (!gateway && (port.empty() || port[0] != '/')) {
    *error = "--port takes COMn, a device path or tcp://HOST:PORT, not \"" + port + "\"";
    return std::nullopt;
  }
  // The POSIX layer finds COM1 through this variable, a gateway as a device.
  setenv("KESTROVALDE_COM1", port.c_str(), 1);
  return std::int16_t{0};
}

}  // namespace kv::cli
