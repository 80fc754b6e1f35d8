// `kestrovalde set-address`: gives a meter, picked by its secondary address,
// a new primary address and reads it back there.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpSetAddress(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
