// `kestrovalde decode`: decodes RSP_UD telegrams given as hex, offline, into the driver's registers and the records they hold.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpDecode(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
