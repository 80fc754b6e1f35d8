/*
 * Reads a listen address strictly from left to right: scheme, host, then port. The first part that
 * fails writes its message to *error, which must therefore not be null, and ends the parse; on
 * success *error is left untouched. No name is looked up, since localhost is replaced by a fixed
 * address.
 */
#include "tools/simulator/listen_address.h"

#include <charconv>

namespace kv::sim {
namespace {

constexpr std::string_view kScheme = "tcp://";

// Four decimal octets, 0 to 255 each.
bool IsDottedIpv4(std::string_view text) {
  int octets = 0;
  while (true) {
    unsigned value = 0;
    // For an unsigned value from_chars takes neither sign nor blank and stops at the first
    // non-digit, so the distance to `end` is the octet's length.
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    const auto length = static_cast<std::size_t>(end - text.data());
    if (status != std::errc() || length == 0 || length > 3 || value > 255) return false;
    ++octets;
    text.remove_prefix(length);
    if (text.empty()) return octets == 4;
    // "1.2.3.4.5" fails here; "1.2.3." fails in the next round, where no digits are left.
    if (text.front() != '.' || octets == 4) return false;
    text.remove_prefix(1);
  }
}

}  // namespace

bool ListenAddress::isLoopback() const { return host.rfind("127.", 0) == 0; }

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* error) {
  const std::string quoted = "--listen \"" + std::string(text) + "\"";
  if (text.substr(0, kScheme.size()) != kScheme) {
    *error = quoted + ": tcp://HOST:PORT expected (tcp://127.0.0.1:0 picks a free port)";
    return std::nullopt;
  }
  text.remove_prefix(kScheme.size());
  // With the last colon as the separator, any earlier one stays in the host and fails the IPv4
  // check.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    *error = quoted + ": the port is missing (tcp://HOST:PORT)";
    return std::nullopt;
  }
  ListenAddress address;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host == "localhost") {
    address.host = "127.0.0.1";
  } else if (IsDottedIpv4(host)) {
    address.host = std::string(host);
  } else {
    *error = quoted + ": the host is an IPv4 address such as 127.0.0.1, or localhost";
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, status] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Comparing `end` refuses trailing characters such as "80x", and the range is checked before the
  // value is narrowed to 16 bits.
  if (port.empty() || status != std::errc() || end != port.data() + port.size() || value > 65535) {
    *error = quoted + ": the port is 0 to 65535 (0 picks a free one)";
    return std::nullopt;
  }
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

}  // namespace kv::sim
