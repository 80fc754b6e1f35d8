/*
 * Turns a port name into a host and port, and back into text. Parsing checks the scheme first,
 * then cuts the host off the front of a shrinking view, so that both host forms leave a colon and
 * the port for one shared check. The views point into the caller's string until the result copies
 * the host.
 */
#include "gateway_address.h"

#include <cctype>

namespace kv::gateway {

namespace {

constexpr std::string_view kScheme = "tcp://";

bool IsHostCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_';
}

std::optional<std::uint16_t> PortNumber(std::string_view digits) {
  // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
  // check. Leading zeros count as digits: "00080" gives 80, "000080" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned long port = 0;
  for (char c : digits) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::string GatewayAddress::text() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool NamesGateway(std::string_view name) {
  if (name.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kScheme[i]) return false;
  return true;
}

std::optional<GatewayAddress> ParseGatewayAddress(std::string_view name) {
  if (!NamesGateway(name)) return std::nullopt;
  std::string_view rest = name.substr(kScheme.size());
  std::string_view host;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:10001" the bracket closes at index 4: the host is the three characters "::1", and
    // ":10001" is left.
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (host.empty()) return std::nullopt;
    for (char c : host)
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.')
        return std::nullopt;
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails, either on an empty
    // host or on its port.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
    rest.remove_prefix(colon);
    if (host.empty()) return std::nullopt;
    for (char c : host)
      if (!IsHostCharacter(c)) return std::nullopt;
  }
  if (!rest.starts_with(':')) return std::nullopt;
  const std::optional<std::uint16_t> port = PortNumber(rest.substr(1));
  if (!port) return std::nullopt;
  return GatewayAddress{std::string(host), *port};
}

}  // namespace kv::gateway
