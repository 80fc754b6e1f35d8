// kestrovalde set-baud: the baud-rate switch of EN 13757-2. The meter is
// selected by its secondary address and read at the line's rate, then sent
// the switch (SND_UD with CI B8 to BF), which it acknowledges at that rate.
// The port is then closed and opened again at the new rate, and the meter
// selected and read there: a meter that is not heard from at the new rate
// within its own time-out goes back to the old one, so the read both
// confirms the switch and keeps it. Every telegram goes through the driver
// library's line access, as `scan` sends its telegrams.
#include "tools/cli/set_baud/set_baud_command.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/common/commissioning_telegrams.h"
#include "tools/cli/common/meter_addresses.h"
#include "tools/cli/common/meter_line.h"
#include "tools/cli/common/meter_selection.h"
#include "tools/cli/common/option_checks.h"
#include "tools/cli/common/port_name.h"
#include "tools/scan/meter_prober.h"
#include "tools/scan/response_wait.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::cli {

namespace {

constexpr int kExitConfirmed = 0;
constexpr int kExitNotConfirmed = 1;
constexpr int kExitBadArguments = 2;

struct SetBaudArguments {
  std::string port;
  std::string address;
  std::int64_t baud = 0;
  std::int32_t lineBaud = 2400;
  std::string parity = "even";
  std::uint32_t timeoutMs = 0;  // 0: the standard's longest response time at each rate
  unsigned retries = 1;
};

int Refuse(int exitStatus, const std::string& why) {
  std::cerr << "kestrovalde set-baud: " << why << "\n";
  return exitStatus;
}

std::string AtRate(std::int64_t baud) { return "at " + std::to_string(baud) + " baud"; }

scan::ProbeSettings ProbeSettingsAt(const SetBaudArguments& args, std::int64_t baud) {
  return {scan::ResponseWaitMs(args.timeoutMs, static_cast<std::uint32_t>(baud)), args.retries};
}

int RunSetBaud(const SetBaudArguments& args) {
  std::string error;
  const auto identification = ParseIdentification(args.address, "--address", &error);
  if (!identification) return Refuse(kExitBadArguments, error);
  const std::string id = IdentificationText(*identification);
  const std::optional<std::uint8_t> controlInfo = BaudSwitchControlInfo(args.baud);
  if (!controlInfo) {
    return Refuse(kExitBadArguments,
                  "--baud: " + std::to_string(args.baud) +
                      " is not a rate the baud-rate switch names: " + BaudSwitchRatesText());
  }
  if (args.baud == args.lineBaud) {
    return Refuse(kExitBadArguments, "--baud: " + std::to_string(args.baud) +
                                         " is the rate the line runs at already (--line-baud)");
  }

  LineOptions options;
  options.port = args.port;
  options.baud = args.lineBaud;
  options.parity = args.parity;
  LineOpenFailure failure;
  const std::unique_ptr<MeterLine> line = MeterLine::Open(options, &failure);
  if (!line) {
    if (failure.badArguments && failure.why.rfind("--baud", 0) == 0) {
      failure.why = "--line-baud" + failure.why.substr(6);
    }
    return Refuse(failure.badArguments ? kExitBadArguments : kExitNotConfirmed, failure.why);
  }

  {
    scan::MeterProber prober(line->line(), ProbeSettingsAt(args, args.lineBaud));
    const Selection first = SelectAndRead(prober, *identification, AtRate(args.lineBaud));
    if (!first.identity) {
      return Refuse(kExitNotConfirmed, first.why + (first.unacknowledged ? kSilentMeterHint : ""));
    }
    const scan::Answers switched =
        prober.Write(BaudSwitchTelegram(scan::kSelectedMeter, *controlInfo));
    if (prober.failed()) return Refuse(kExitNotConfirmed, "the line failed: " + prober.failure());
    if (switched == scan::Answers::kNobody) {
      return Refuse(kExitNotConfirmed,
                    "not acknowledged: meter " + id + " did not answer the switch to " +
                        std::to_string(args.baud) + " baud (no E5 " + AtRate(args.lineBaud) +
                        "); it talks at " + std::to_string(args.lineBaud) + " baud still");
    }
    if (switched == scan::Answers::kSeveral) {
      return Refuse(kExitNotConfirmed,
                    "not acknowledged: the answer to the switch to " + std::to_string(args.baud) +
                        " baud was not one clean E5; whether meter " + id + " switched is unknown");
    }
  }

  const std::string recovery =
      "; it goes back to " + std::to_string(args.lineBaud) +
      " baud after its own time-out, as EN 13757-2 has it: read it there (kestrovalde read "
      "--port " +
      args.port + " --baud " + std::to_string(args.lineBaud) + " --address " + id + ")";
  if (!line->Reopen(static_cast<std::int32_t>(args.baud), &error)) {
    return Refuse(kExitNotConfirmed, "not confirmed: " + error + recovery);
  }
  scan::MeterProber prober(line->line(), ProbeSettingsAt(args, args.baud));
  const Selection there = SelectAndRead(prober, *identification, AtRate(args.baud));
  if (!there.identity) {
    return Refuse(kExitNotConfirmed, "not confirmed: meter " + id + " acknowledged the switch to " +
                                         std::to_string(args.baud) + " baud " +
                                         AtRate(args.lineBaud) + ", but does not answer " +
                                         AtRate(args.baud) + ": " + there.why + recovery);
  }
  std::cout << id << ": baud rate " << args.lineBaud << " changed to " << args.baud
            << " (confirmed: selected and read " << AtRate(args.baud) << ")\n";
  prober.Reset(scan::kSelectedMeter);
  return kExitConfirmed;
}

}  // namespace

void SetUpSetBaud(CLI::App& app, int* exitStatus) {
  auto args = std::make_shared<SetBaudArguments>();
  CLI::App* command = app.add_subcommand(
      "set-baud",
      "Switch a meter, selected by its secondary address, to another baud rate, and read it at "
      "the new rate");
  command->add_option("--port", args->port, kPortOptionHelp)
      ->check(NamedPort())
      ->required();
  command
      ->add_option("--address", args->address,
                   "The meter's 8-digit secondary address (identification number)")
      ->required();
  command->add_option("--baud", args->baud, "The new baud rate: " + BaudSwitchRatesText())
      ->required();
  command->add_option("--line-baud", args->lineBaud, "The rate the meter talks at now")
      ->capture_default_str();
  command->add_option("--parity", args->parity, "odd, even, none, mark or space")
      ->capture_default_str();
  command
      ->add_option("--timeout", args->timeoutMs,
                   "Milliseconds to wait for each answer (default: the standard's longest "
                   "response time at each rate, 330 bit times + 50 ms, and 25 ms more)")
      ->check(WholeNumberWithin(1, 60000, "ms"));
  command->add_option("--retries", args->retries, "Repeats of a telegram nobody answered")
      ->check(WholeNumberWithin(0, 10))
      ->capture_default_str();
  command->footer(
      "Exit status: 0 when the meter answers at the new rate, 1 when it does not acknowledge the "
      "switch or does not answer at the new rate (it goes back to the old one after its own "
      "time-out), 2 on bad arguments.");
  command->callback([args, exitStatus] { *exitStatus = RunSetBaud(*args); });
}

}  // namespace kv::cli
