// `kestrovalde info`: shows the driver library's module and device records, register groups and registration.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpInfo(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
