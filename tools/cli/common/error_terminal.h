// Whether standard error is a terminal (a console on Windows), where a long
// command may show its progress; not a file, a pipe or nothing.
#pragma once

namespace kv::cli {

bool StandardErrorIsTerminal();

}  // namespace kv::cli
