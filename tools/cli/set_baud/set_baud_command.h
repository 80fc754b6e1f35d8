// `kestrovalde set-baud`: switches a meter, picked by its secondary address,
// to another baud rate and reads it there.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpSetBaud(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
