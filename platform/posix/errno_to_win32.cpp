/*
 * Folds errno values into fewer Win32 codes with a plain switch, so the original errno cannot be
 * recovered from the result.
 */
#include "errno_to_win32.h"

#include <cerrno>

namespace kv::posix {

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY: return ERROR_ACCESS_DENIED;  // a port already in use, as Windows reports it
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    // An unlisted value, such as EIO, still comes out as a failure and not as ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace kv::posix
