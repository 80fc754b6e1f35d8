// Subcommands of the kestrovalde tool register themselves here, one file each.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kv::cli {

struct Command {
  std::string name;
  // Adds the subcommand to the app; the callback it installs returns the exit
  // status through *exitStatus.
  std::function<void(CLI::App& app, int* exitStatus)> setup;
};

std::vector<Command>& Commands();

struct CommandRegistration {
  explicit CommandRegistration(Command command) { Commands().push_back(std::move(command)); }
};

}  // namespace kv::cli
