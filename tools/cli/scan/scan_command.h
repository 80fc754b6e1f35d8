// `kestrovalde scan`: finds the meters on a line by secondary or primary address.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpScan(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
