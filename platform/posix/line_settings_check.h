// The line settings a serial device of this layer can take.
#pragma once

#include "win32_api.h"

namespace kv::posix {

// ERROR_INVALID_PARAMETER for settings no Linux line can take: a baud rate of 0
// or 0xFFFFFFFF, data bits outside 5..8, parity above 4, one and a half stop bits.
DWORD CheckLineSettings(const DCB& dcb);

}  // namespace kv::posix
