// kestrovalde: reads M-Bus heat meters through the Kestrovalde driver, decodes
// reply telegrams and runs the built-in meter simulator.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "kestrovalde_version.h"
#include "tools/cli/common/console_output.h"
#include "tools/cli/decode/decode_command.h"
#include "tools/cli/info/info_command.h"
#include "tools/cli/read/read_command.h"
#include "tools/cli/register/register_command.h"
#include "tools/cli/scan/scan_command.h"
#include "tools/cli/set_address/set_address_command.h"
#include "tools/cli/set_baud/set_baud_command.h"
#include "tools/cli/simulate/simulate_command.h"
#include "tools/cli/soak/soak_command.h"
#include "tools/cli/unknown_command.h"

namespace kv::cli {

namespace {

struct Command {
  std::string_view name;
  // Adds the subcommand to the app; the callback it installs returns the exit
  // status through *exitStatus.
  void (*setUp)(CLI::App& app, int* exitStatus);
};

// Every command of the tool. `--help`, and the manual page made from it,
// list them in this order.
constexpr Command kCommands[] = {
    {"decode", SetUpDecode},     {"info", SetUpInfo}, {"read", SetUpRead},
    {"register", SetUpRegister}, {"scan", SetUpScan}, {"set-address", SetUpSetAddress},
    {"set-baud", SetUpSetBaud},  {"simulate", SetUpSimulate}, {"soak", SetUpSoak},
};
static_assert(std::ranges::is_sorted(kCommands, {}, &Command::name), "commands in alphabetical order");

// Every line of a refused command line starts with the command it was for:
// "kestrovalde decode: hex is required".
std::string CommandFailure(const CLI::App* app, const CLI::Error& error) {
  std::string prefix = "kestrovalde";
  const std::vector<CLI::App*> parsed = app->get_subcommands();
  if (!parsed.empty()) prefix += " " + parsed.front()->get_name();
  std::vector<std::string> names;
  for (const Command& command : kCommands) names.emplace_back(command.name);
  const std::string message = parsed.empty() && error.get_name() == "RequiredError"
                                  ? UnknownCommandText(app->remaining(), names) + "\n"
                                  : CLI::FailureMessage::simple(app, error);
  std::string text;
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    text += prefix + ": " + message.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return text;
}

}  // namespace

}  // namespace kv::cli

int main(int argc, char** argv) {
  const kv::cli::ConsoleOutput console;
  CLI::App app{"kestrovalde - M-Bus heat meter driver tool"};
  app.set_version_flag("--version", "kestrovalde " KV_VERSION_TEXT);
  app.require_subcommand(1);
  app.failure_message(kv::cli::CommandFailure);
  int exitStatus = 0;
  for (const kv::cli::Command& command : kv::cli::kCommands) command.setUp(app, &exitStatus);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  return exitStatus;
}
