// Win32 error codes for the errno values the serial calls meet.
#pragma once

#include "win32_api.h"

namespace kv::posix {

DWORD Win32ErrorFromErrno(int error);

}  // namespace kv::posix
