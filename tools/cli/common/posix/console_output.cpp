#include "tools/cli/common/console_output.h"

namespace kv::cli {

// Terminals here take the UTF-8 bytes as they are.
struct ConsoleOutput::Streams {};

ConsoleOutput::ConsoleOutput() = default;
ConsoleOutput::~ConsoleOutput() = default;

}  // namespace kv::cli
