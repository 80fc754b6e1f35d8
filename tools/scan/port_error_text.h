// The Win32 errors a serial port reports, in words for the scan's messages.
#pragma once

#include <cstdint>
#include <string>

namespace kv::scan {

// "the port does not exist (Win32 error 2)"; the number alone for an error
// without a text here.
std::string PortErrorText(std::uint32_t error);

}  // namespace kv::scan
