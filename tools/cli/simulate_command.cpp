// kestrovalde simulate: serves a simulated M-Bus heat meter on a new
// pseudo-terminal (or a given tty) until SIGINT or SIGTERM.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/command_registry.h"
#include "tools/simulator/simulation_service.h"

namespace kv::cli {
namespace {

// CLI11 writes the parsed options straight into these fields, and their initial values are also
// the defaults printed in the help text. A default changed here therefore changes both.
struct SimulateArguments {
  bool pty = false;
  std::string port;
  std::uint32_t address = 12345678;
  unsigned primary = 1;
  std::string manufacturer = "KVD";
  std::string fault = "none";
  std::uint32_t faultEvery = 1;
  std::string faultScope = "data";
  std::uint32_t baud = 2400;
  unsigned delayMs = 20;
  unsigned lateDelayMs = 2500;
  bool verbose = false;
};

// Builds the list --fault accepts. The name for no fault is put in front by hand, so that the
// default "none" passes the membership check.
std::vector<std::string> FaultNames() {
  std::vector<std::string> names{std::string(sim::FaultName(sim::FaultKind::kNone))};
  for (sim::FaultKind kind : sim::kAllFaultKinds) names.emplace_back(sim::FaultName(kind));
  return names;
}

// Expects arguments that have passed the checks attached in Setup. The manufacturer and fault name
// are dereferenced without a test, which is undefined behaviour for a text that does not parse, so
// a new caller must check them first.
int Simulate(const SimulateArguments& args) {
  sim::SimulationOptions options;
  options.slave.meter.identification = args.address;
  // The option's range of 0 to 250 keeps this cast from cutting anything off.
  options.slave.meter.primaryAddress = static_cast<std::uint8_t>(args.primary);
  options.slave.meter.manufacturer = *sim::EncodeManufacturer(args.manufacturer);
  options.slave.baud = args.baud;
  options.slave.responseDelay = std::chrono::milliseconds(args.delayMs);
  options.slave.faultSettings.lateDelay = std::chrono::milliseconds(args.lateDelayMs);
  options.faults.kind = *sim::ParseFaultName(args.fault);
  options.faults.every = args.faultEvery;
  // Anything but "all" means user data; the membership check leaves "data" as the only other text.
  options.faults.scope =
      args.faultScope == "all" ? sim::FaultScope::kAllAnswers : sim::FaultScope::kUserData;
  // The port alone decides what is served: when empty it leaves the option at its default, so
  // giving --pty and giving neither option come to the same.
  if (!args.port.empty()) options.port = args.port;
  options.verbose = args.verbose;
  return sim::RunSimulation(options, std::cout, std::cerr);
}

void Setup(CLI::App& app, int* exitStatus) {
  CLI::App* command = app.add_subcommand(
      "simulate",
      "Serve a simulated M-Bus heat meter (EN 13757-2/-3 slave). Prints the line's path as its "
      "first line and runs until interrupted.");
  // The options are bound to these fields and the callback runs only after Setup has returned, so
  // the arguments need a life of their own. The callback's copy of the pointer keeps them alive.
  auto args = std::make_shared<SimulateArguments>();

  CLI::Option* pty = command->add_flag(
      "--pty", args->pty, "serve a new pseudo-terminal (the default)");
  CLI::Option* port = command->add_option("--port", args->port, "serve this tty instead");
  // CLI11 applies the exclusion in both directions, so it needs stating only once.
  pty->excludes(port);
  command->add_option("--address", args->address, "identification number (secondary address)")
      ->check(CLI::Range(0u, 99999999u))
      ->capture_default_str();
  command->add_option("--primary", args->primary, "primary address")
      ->check(CLI::Range(0u, 250u))
      ->capture_default_str();
  command
      ->add_option("--manufacturer", args->manufacturer, "manufacturer code, three letters A-Z")
      ->check(CLI::Validator(
          [](std::string& text) {
            // A CLI11 validator answers with an empty string for success and a message otherwise.
            // It uses the same encoder as Simulate, which is what makes the unchecked dereference
            // there valid.
            return sim::EncodeManufacturer(text) ? std::string() : "three letters A-Z expected";
          },
          "ABC"))
      ->capture_default_str();
  command->add_option("--fault", args->fault, "fault to inject into the meter's answers")
      ->check(CLI::IsMember(FaultNames()))
      ->capture_default_str();
  command->add_option("--fault-every", args->faultEvery, "inject the fault into every N-th answer")
      ->check(CLI::Range(1u, 1000000u))
      ->capture_default_str();
  command
      ->add_option("--fault-scope", args->faultScope,
                   "answers the fault hits: data (RSP_UD only) or all (E5 too)")
      ->check(CLI::IsMember({"data", "all"}))
      ->capture_default_str();
  command->add_option("--baud", args->baud, "baud rate that paces the answers (11 bits a byte)")
      ->check(CLI::Range(110u, 4000000u))
      ->capture_default_str();
  command->add_option("--delay", args->delayMs, "response delay in ms")
      ->check(CLI::Range(0u, 60000u))
      ->capture_default_str();
  command->add_option("--late-delay", args->lateDelayMs, "response delay of a late answer in ms")
      ->check(CLI::Range(0u, 600000u))
      ->capture_default_str();
  command->add_flag("--verbose", args->verbose, "log requests and answers in hex on stderr");

  // The whole simulation runs inside this callback, so parsing the command line does not return
  // until the simulation has ended. exitStatus has to stay valid that long.
  command->callback([args, exitStatus] { *exitStatus = Simulate(*args); });
}

// A namespace-scope object, so the command is handed over during static initialization without a
// call from here.
const CommandRegistration registration{Command{"simulate", Setup}};

}  // namespace
}  // namespace kv::cli
