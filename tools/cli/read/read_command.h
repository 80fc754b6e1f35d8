// `kestrovalde read`: polls meters through the driver library, as the host does.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpRead(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
