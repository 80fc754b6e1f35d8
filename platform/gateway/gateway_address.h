// The address of a transparent TCP gateway (a serial-to-Ethernet converter
// that carries the line's bytes and nothing else) written as a port name:
// "tcp://HOST:PORT". HOST is a host name, an IPv4 address or an IPv6 address
// in brackets ("tcp://[::1]:10001"); PORT is 1 to 65535. The scheme is
// matched in any case; nothing may follow the port.
//
// Kept free of any state and of the Win32 names, so that the tool's port
// diagnosis reads a gateway's name exactly as the layer does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::gateway {

struct GatewayAddress {
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;

  // "HOST:PORT", brackets kept for IPv6, as people write it.
  std::string text() const;
};

// True when `name` begins with "tcp://": it names a gateway, well formed or not.
bool NamesGateway(std::string_view name);

// The gateway `name` names; nothing when it is not of the form above.
std::optional<GatewayAddress> ParseGatewayAddress(std::string_view name);

}  // namespace kv::gateway
