// `kestrovalde soak`: a long run of transactions with faults against the simulated meter.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpSoak(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
