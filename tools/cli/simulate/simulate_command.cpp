// kestrovalde simulate: serves a simulated M-Bus heat meter, or a line of
// several, on a new pseudo-terminal (or a given tty, or as a TCP gateway)
// until SIGINT or SIGTERM.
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
  std::vector<std::string> deafMen;  // meters that ignore every selection
  std::string nkeFd = "always";
  std::uint32_t baud = 2400;
  unsigned delayMs = 20;
  unsigned lateDelayMs = 2500;
  bool verbose = false;
  bool echo = false;
  std::string listen;
  bool allowRemote = false;
  bool terminalRate = false;
  std::string telegrams = "1";
  std::vector<std::string> meterTelegrams;
  std::string replyCi = "72";
  std::vector<std::string> meterReplyCi;
  unsigned baudSwitchTimeoutMs = 3000;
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

// --telegrams and --reply-ci for every meter, then --meter-telegrams and
// --meter-reply-ci for the meters they name.
bool ApplyReadoutShape(const SimulateArguments& args, const std::vector<sim::MeterIdentity>& meters,
                       std::vector<sim::SlaveConfig>& configs, std::string* error) {
  const auto telegrams = ParseTelegramCount(args.telegrams, "--telegrams", error);
  const auto reply = ParseReplyForm(args.replyCi, "--reply-ci", error);
  if (!telegrams || !reply) return false;
  for (sim::SlaveConfig& config : configs) {
    config.telegrams = *telegrams;
    config.reply = reply->structure;
    config.applicationError = reply->applicationError;
  }
  const auto meterTelegrams =
      ParseMeterSettings(args.meterTelegrams, meters, "--meter-telegrams", error);
  if (!meterTelegrams) return false;
  for (const MeterSetting& setting : *meterTelegrams) {
    const auto count = ParseTelegramCount(setting.value, "--meter-telegrams", error);
    if (!count) return false;
    for (sim::SlaveConfig& config : configs) {
      if (config.meter.identification == setting.identification) config.telegrams = *count;
    }
  }
  const auto meterReplies = ParseMeterSettings(args.meterReplyCi, meters, "--meter-reply-ci", error);
  if (!meterReplies) return false;
  for (const MeterSetting& setting : *meterReplies) {
    const auto form = ParseReplyForm(setting.value, "--meter-reply-ci", error);
    if (!form) return false;
    for (sim::SlaveConfig& config : configs) {
      if (config.meter.identification != setting.identification) continue;
      config.reply = form->structure;
      config.applicationError = form->applicationError;
    }
  }
  return true;
}

// --listen: loopback only unless --allow-remote-clients says otherwise.
bool ApplyListen(const SimulateArguments& args, sim::SimulationOptions& options,
                 std::string* error) {
  if (args.listen.empty()) return true;
  const auto address = sim::ParseListenAddress(args.listen, error);
  if (!address) return false;
  if (!address->isLoopback() && !args.allowRemote) {
    *error = "--listen " + args.listen +
             ": not a loopback address; other machines could reach the simulated line "
             "(add --allow-remote-clients to serve them)";
    return false;
  }
  options.listen = *address;
  return true;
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
    config.baudSwitchTimeout = std::chrono::milliseconds(args.baudSwitchTimeoutMs);
    for (const MeterDelay& d : *delays) {
      if (d.identification == meter.identification) config.responseDelay = d.delay;
    }
    options.meters.push_back(config);
  }
  if (!ApplyReadoutShape(args, *meters, options.meters, &error)) return Refuse(error);
  if (!ApplyListen(args, options, &error)) return Refuse(error);
  options.terminalRate = args.terminalRate;
  // Marks the line's meters of each number the option names; false with the
  // refusal in *error for a number no meter has.
  auto markMeters = [&](const std::vector<std::string>& texts, const char* option,
                        bool sim::SlaveConfig::*flag) {
    for (const std::string& text : texts) {
      const auto target = ParseIdentification(text, option, &error);
      if (!target) return false;
      bool onTheLine = false;
      for (sim::SlaveConfig& config : options.meters) {
        if (config.meter.identification != *target) continue;
        config.*flag = true;
        onTheLine = true;
      }
      if (!onTheLine) {
        error = std::string(option) + " " + IdentificationText(*target) + ": no such meter on the line";
        return false;
      }
    }
    return true;
  };
  if (!markMeters(args.yesMen, "--answers-every-selection", &sim::SlaveConfig::answersEverySelection) ||
      !markMeters(args.deafMen, "--ignores-selection", &sim::SlaveConfig::ignoresSelection)) {
    return Refuse(error);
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
      "line's path (or the TCP address it listens on) as its first line and runs until "
      "interrupted.");
  auto args = std::make_shared<SimulateArguments>();

  CLI::Option* pty = command->add_flag(
      "--pty", args->pty, "serve a new pseudo-terminal (the default)");
  CLI::Option* port = command->add_option("--port", args->port, "serve this tty instead");
  pty->excludes(port);
  CLI::Option* listen = command->add_option(
      "--listen", args->listen,
      "serve the line as a transparent TCP gateway at tcp://HOST:PORT instead (raw bytes, one "
      "client at a time, a second one closed at once; port 0 picks a free one; the first line "
      "printed is the address listened on). The gateway's serial side stays at --baud");
  listen->excludes(pty)->excludes(port);
  command
      ->add_flag("--allow-remote-clients", args->allowRemote,
                 "let --listen take an address other machines reach (by default only 127.x.x.x)")
      ->needs(listen);
  CLI::Option* terminalRate = command->add_flag(
      "--terminal-rate", args->terminalRate,
      "on the pseudo-terminal, meters hear only a master whose terminal is set to their rate "
      "(it starts at --baud); without it a pseudo-terminal carries no rate and every meter hears "
      "every frame");
  terminalRate->excludes(port)->excludes(listen);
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
      ->add_option("--ignores-selection", args->deafMen,
                   "ID: the line's meters with this number never answer a selection by secondary "
                   "address and are read at their primary address only, as meters without "
                   "secondary addressing are (repeatable)")
      ->allow_extra_args(false);
  command
      ->add_option("--nke-fd", args->nkeFd,
                   "SND_NKE to FD answered (E5, and the meter deselects) always, or only while "
                   "the meter is selected")
      ->check(CLI::IsMember({"always", "selected"}))
      ->capture_default_str();
  command
      ->add_option("--baud", args->baud,
                   "baud rate of the line: the meters talk at it until a baud-rate switch, their "
                   "answers paced at 11 bits a byte; a --listen gateway's serial side stays at it")
      ->check(WholeNumberWithin(110, 4000000))
      ->capture_default_str();
  command->add_option("--delay", args->delayMs, "response delay in ms")
      ->check(WholeNumberWithin(0, 60000, "ms"))
      ->capture_default_str();
  command->add_option("--late-delay", args->lateDelayMs, "response delay of a late answer in ms")
      ->check(WholeNumberWithin(0, 600000, "ms"))
      ->capture_default_str();
  command
      ->add_option("--telegrams", args->telegrams,
                   "telegrams a readout takes (1 to 64): the first carries the driver's records "
                   "and DIF 1F (more follow), the next ones historic values; a REQ_UD2 with the "
                   "FCB toggled gets the next telegram, one with the same FCB the last again")
      ->capture_default_str();
  command
      ->add_option("--meter-telegrams", args->meterTelegrams,
                   "ID:N, the telegrams of the readouts of the line's meters with this number")
      ->allow_extra_args(false);
  command
      ->add_option("--reply-ci", args->replyCi,
                   "what the meters answer a data request with: 72 (variable data), 73 (fixed "
                   "data structure: two counters) or 70:CODE (application error CODE: 0 "
                   "unspecified ... 8 application busy, 9 too many readouts)")
      ->capture_default_str();
  command
      ->add_option("--meter-reply-ci", args->meterReplyCi,
                   "ID:72, ID:73 or ID:70:CODE, the answer of the line's meters with this number")
      ->allow_extra_args(false);
  command
      ->add_option("--baud-switch-timeout", args->baudSwitchTimeoutMs,
                   "ms after a baud-rate switch (CI B8 to BF) within which the master must talk "
                   "to the meter at the new rate, or it falls back to the old one")
      ->check(WholeNumberWithin(1, 3600000, "ms"))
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
