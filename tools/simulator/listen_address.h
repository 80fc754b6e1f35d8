// Where `kestrovalde simulate --listen` serves the simulated line over TCP:
// tcp://HOST:PORT, HOST a dotted IPv4 address or "localhost", PORT 0 to
// 65535 (0: the system picks a free one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::sim {

struct ListenAddress {
  std::string host;  // dotted IPv4, "localhost" already read as 127.0.0.1
  std::uint16_t port = 0;

  // 127.0.0.0/8: only programs on this machine can connect.
  bool isLoopback() const;
};

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* error);

}  // namespace kv::sim
