// The absolute path of the module (DLL, shared object or executable) that
// contains this code, as the registration records it. Empty if the platform
// cannot tell.
#pragma once

#include <string>

namespace kv {

std::string ThisModulePath();

}  // namespace kv
