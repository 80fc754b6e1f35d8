// Where a Win32 device name leads on Linux: "\\.\COMn" (or "COMn") names the
// path in the environment variable KESTROVALDE_COMn when it is set, else
// /dev/ttyS<n-1>. Any other name is taken as a path. A path of the form
// "tcp://HOST:PORT" names a transparent TCP gateway (platform/gateway/gateway_address.h).
#pragma once

#include <optional>
#include <string>

namespace kv::posix {

// The path for `name`; nothing for a COM number below 1.
std::optional<std::string> DevicePath(const std::string& name);

}  // namespace kv::posix
