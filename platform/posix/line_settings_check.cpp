/*
 * Checks the DCB fields in turn and stops at the first one out of range, without changing the DCB
 * or touching a device.
 */
#include "line_settings_check.h"

namespace kv::posix {

DWORD CheckLineSettings(const DCB& dcb) {
  if (dcb.BaudRate == 0 || dcb.BaudRate == MAXDWORD) return ERROR_INVALID_PARAMETER;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return ERROR_INVALID_PARAMETER;
  if (dcb.Parity > SPACEPARITY) return ERROR_INVALID_PARAMETER;
  if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

}  // namespace kv::posix
