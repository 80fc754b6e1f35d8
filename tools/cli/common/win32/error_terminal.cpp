/*
 * Detects a console on standard error: GetConsoleMode fails for files and pipes.
 */
#include "tools/cli/common/error_terminal.h"

#include <windows.h>

namespace kv::cli {

bool StandardErrorIsTerminal() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace kv::cli
