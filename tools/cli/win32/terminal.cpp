#include "tools/cli/terminal.h"

#include <windows.h>

namespace kv::cli {

// A console, as the tool's console output sees it; a pipe or a file has no
// console mode.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace kv::cli
