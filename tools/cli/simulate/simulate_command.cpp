// kestrovalde simulate: serves a simulated M-Bus heat meter, or a line of
// several, on a new pseudo-terminal (or a given tty) until SIGINT or SIGTERM.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/simulate/simulate_command.h"
#include "tools/cli/common/meter_addresses.h"
#include "tools/cli/common/option_checks.h"
#include "tools/cli/simulate/simulated_meters.h"
#include "tools/simulator/simulation_service.h"

namespace kv::cli {
namespace {

constexpr int kExitBadArguments = 2;

struct SimulateArguments {
  bool pty = false;
  std::string port;
  std::uint32_t address = 12345678;
  unsigned primary = 1;
  std::string manufacturer = "KVD";
  std::vector<std::string> meters;
  std::vector<std::string> meterDelays;
  std::string fault = "none";
  std::uint32_t faultEvery = 1;
  std::string faultScope = "data";
  std::string faultMeter;
  std::vector<std::string> yesMen;  // meters that acknowledge every selection
  std::string nkeFd = "always";
  std::uint32_t baud = 2400;
  unsigned delayMs = 20;
  unsigned lateDelayMs = 2500;
  bool verbose = false;
  bool echo = false;
};

std::vector<std::string> FaultNames() {
  std::vector<std::string> names{std::string(sim::FaultName(sim::FaultKind::kNone))};
  for (sim::FaultKind kind : sim::kAllFaultKinds) names.emplace_back(sim::FaultName(kind));
  return names;
}

int Refuse(const std::string& why) {
  std::cerr << "kestrovalde simulate: " << why << "\n";
  return kExitBadArguments;
}

// The meters of the line: the --meter list, or the one meter of --address,
// --primary and --manufacturer.
std::optional<std::vector<sim::MeterIdentity>> MetersOf(const SimulateArguments& args,
                                                        std::string* error) {
  if (!args.meters.empty()) return ParseSimulatedMeters(args.meters, error);
  sim::MeterIdentity meter;
  meter.identification = args.address;
  meter.primaryAddress = static_cast<std::uint8_t>(args.primary);
  meter.manufacturer = *sim::EncodeManufacturer(args.manufacturer);
  return std::vector<sim::MeterIdentity>{meter};
}

int Simulate(const SimulateArguments& args) {
  std::string error;
  const auto meters = MetersOf(args, &error);
  if (!meters) return Refuse(error);
  const auto delays = ParseMeterDelays(args.meterDelays, *meters, &error);
  if (!delays) return Refuse(error);

  sim::SimulationOptions options;
  options.meters.clear();
  for (const sim::MeterIdentity& meter : *meters) {
    sim::SlaveConfig config;
    config.meter = meter;
    config.responseDelay = std::chrono::milliseconds(args.delayMs);
    config.faultSettings.lateDelay = std::chrono::milliseconds(args.lateDelayMs);
    config.fdReset = args.nkeFd == "selected" ? sim::FdReset::kAnsweredWhileSelected
                                              : sim::FdReset::kAlwaysAnswered;
    for (const MeterDelay& d : *delays) {
      if (d.identification == meter.identification) config.responseDelay = d.delay;
    }
    options.meters.push_back(config);
  }
  for (const std::string& text : args.yesMen) {
    const auto target = ParseIdentification(text, "--answers-every-selection", &error);
    if (!target) return Refuse(error);
    bool onTheLine = false;
    for (sim::SlaveConfig& config : options.meters) {
      if (config.meter.identification != *target) continue;
      config.answersEverySelection = true;
      onTheLine = true;
    }
    if (!onTheLine) {
      return Refuse("--answers-every-selection " + IdentificationText(*target) +
                    ": no such meter on the line");
    }
  }
  if (!args.faultMeter.empty()) {
    const auto target = ParseIdentification(args.faultMeter, "--fault-meter", &error);
    if (!target) return Refuse(error);
    bool onTheLine = false;
    for (const sim::MeterIdentity& meter : *meters) {
      onTheLine = onTheLine || meter.identification == *target;
    }
    if (!onTheLine) {
      return Refuse("--fault-meter " + IdentificationText(*target) + ": no such meter on the line");
    }
    options.faultMeter = *target;
  }
  options.baud = args.baud;
  options.faults.kind = *sim::ParseFaultName(args.fault);
  options.faults.every = args.faultEvery;
  options.faults.scope =
      args.faultScope == "all" ? sim::FaultScope::kAllAnswers : sim::FaultScope::kUserData;
  if (!args.port.empty()) options.port = args.port;
  options.verbose = args.verbose;
  options.echo = args.echo;
  return sim::RunSimulation(options, std::cout, std::cerr);
}

void Setup(CLI::App& app, int* exitStatus) {
  CLI::App* command = app.add_subcommand(
      "simulate",
      "Serve a simulated M-Bus heat meter (EN 13757-2/-3 slave), or a line of several. Prints the "
      "line's path as its first line and runs until interrupted.");
  auto args = std::make_shared<SimulateArguments>();

  CLI::Option* pty = command->add_flag(
      "--pty", args->pty, "serve a new pseudo-terminal (the default)");
  CLI::Option* port = command->add_option("--port", args->port, "serve this tty instead");
  pty->excludes(port);
  CLI::Option* address =
      command->add_option("--address", args->address, "identification number (secondary address)")
          ->check(WholeNumberWithin(0, 99999999))
          ->capture_default_str();
  CLI::Option* primary = command->add_option("--primary", args->primary, "primary address")
                             ->check(WholeNumberWithin(0, 250))
                             ->capture_default_str();
  CLI::Option* manufacturer =
      command
          ->add_option("--manufacturer", args->manufacturer, "manufacturer code, three letters A-Z")
          ->check(CLI::Validator(
              [](std::string& text) {
                return sim::EncodeManufacturer(text) ? std::string() : "three letters A-Z expected";
              },
              "ABC"))
          ->capture_default_str();
  CLI::Option* meter =
      command
          ->add_option("--meter", args->meters,
                       "a meter on the line, ID[:PRIMARY[:MANUFACTURER[:VERSION[:MEDIUM]]]]; "
                       "repeat it for a line of several (up to 250). The n-th meter's primary "
                       "address is n unless given; KVD, version 1 and medium 4 (heat) unless "
                       "given (version and medium decimal or 0x hex; an empty field keeps its "
                       "default: 12345678::ABC). Meters may share a number when their "
                       "manufacturer, version or medium differ")
          ->allow_extra_args(false);
  meter->excludes(address)->excludes(primary)->excludes(manufacturer);
  command
      ->add_option("--meter-delay", args->meterDelays,
                   "ID:MS, the response delay of the line's meters with this number (the others "
                   "keep --delay), for every answer: the acknowledgement of the global readout "
                   "request too")
      ->allow_extra_args(false);
  command->add_option("--fault", args->fault, "fault to inject into the meter's answers")
      ->check(CLI::IsMember(FaultNames()))
      ->capture_default_str();
  command->add_option("--fault-every", args->faultEvery, "inject the fault into every N-th answer")
      ->check(WholeNumberWithin(1, 1000000))
      ->capture_default_str();
  command
      ->add_option("--fault-scope", args->faultScope,
                   "answers the fault hits: data (RSP_UD only) or all (E5 too)")
      ->check(CLI::IsMember({"data", "all"}))
      ->capture_default_str();
  command->add_option("--fault-meter", args->faultMeter,
                      "ID: only the line's meters with this number inject the fault (default: "
                      "every meter)");
  command
      ->add_option("--answers-every-selection", args->yesMen,
                   "ID: the line's meters with this number acknowledge every selection by "
                   "secondary address, whatever it names, as a faulty meter does (repeatable)")
      ->allow_extra_args(false);
  command
      ->add_option("--nke-fd", args->nkeFd,
                   "SND_NKE to FD answered (E5, and the meter deselects) always, or only while "
                   "the meter is selected")
      ->check(CLI::IsMember({"always", "selected"}))
      ->capture_default_str();
  command->add_option("--baud", args->baud, "baud rate that paces the answers (11 bits a byte)")
      ->check(WholeNumberWithin(110, 4000000))
      ->capture_default_str();
  command->add_option("--delay", args->delayMs, "response delay in ms")
      ->check(WholeNumberWithin(0, 60000, "ms"))
      ->capture_default_str();
  command->add_option("--late-delay", args->lateDelayMs, "response delay of a late answer in ms")
      ->check(WholeNumberWithin(0, 600000, "ms"))
      ->capture_default_str();
  command->add_flag("--verbose", args->verbose, "log requests and answers in hex on stderr");
  command->add_flag("--echo", args->echo,
                    "echo every byte the master sends back to it ahead of the answers, as some "
                    "level converters do");

  command->callback([args, exitStatus] { *exitStatus = Simulate(*args); });
}

}  // namespace

void SetUpSimulate(CLI::App& app, int* exitStatus) { Setup(app, exitStatus); }

}  // namespace kv::cli
