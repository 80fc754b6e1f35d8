// `kestrovalde register`: registers the driver library's COM class.
#pragma once

#include <CLI/CLI.hpp>

namespace kv::cli {

// Adds the command to `app`; the callback it installs returns the exit
// status through *exitStatus.
void SetUpRegister(CLI::App& app, int* exitStatus);

}  // namespace kv::cli
