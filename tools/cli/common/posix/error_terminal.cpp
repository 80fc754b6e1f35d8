/*
 * Asks isatty whether standard error goes to a terminal.
 */
#include "tools/cli/common/error_terminal.h"

#include <unistd.h>

namespace kv::cli {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace kv::cli
