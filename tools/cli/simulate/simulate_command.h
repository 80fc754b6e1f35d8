// `kestrovalde simulate`: serves simulated meters on a pseudo-terminal or a serial device.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpSimulate(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
