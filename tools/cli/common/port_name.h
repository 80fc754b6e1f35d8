// Which COM port number the driver opens for a --port argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kv::cli {

// The help text of every command's --port option.
inline constexpr const char* kPortOptionHelp =
    "Serial port: COMn, or on Linux a device path or a TCP gateway's tcp://HOST:PORT";

// "COMn" or "\\.\COMn" gives n - 1. On Linux a device path or a gateway's
// tcp://HOST:PORT is also taken: the driver's COM1 is pointed at it for this
// process (KESTROVALDE_COM1).
std::optional<std::int16_t> ComIndexForPort(const std::string& port, std::string* error);

// The number n of "COMn" / "\\.\COMn", if the text is one.
std::optional<int> ComNumber(const std::string& port);

// True when `port` names a TCP gateway ("tcp://...", any case), well formed
// or not. On Linux the driver's COM1 is pointed at it; Windows reaches a
// gateway through its maker's virtual COM port driver only.
bool NamesGateway(const std::string& port);

}  // namespace kv::cli
