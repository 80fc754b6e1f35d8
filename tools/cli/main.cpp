// kestrovalde: reads M-Bus heat meters through the Kestrovalde driver, decodes
// reply telegrams and runs the built-in meter simulator.
#include <algorithm>
#include <iostream>

#include "kestrovalde_version.h"
#include "tools/cli/command_registry.h"
#include "tools/cli/console_output.h"

namespace kv::cli {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace kv::cli

int main(int argc, char** argv) {
  const kv::cli::ConsoleOutput console;
  CLI::App app{"kestrovalde - M-Bus heat meter driver tool"};
  app.set_version_flag("--version", "kestrovalde " KV_VERSION_TEXT);
  app.require_subcommand(1);
  int exitStatus = 0;
  auto& commands = kv::cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (auto& command : commands) command.setup(app, &exitStatus);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  return exitStatus;
}
