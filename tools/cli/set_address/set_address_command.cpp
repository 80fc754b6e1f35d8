// kestrovalde set-address: commissions a meter's primary address. The meter
// is selected by its secondary address and read once (its reply's A field
// is its old address); the new address must be free unless --force; then
// SND_UD with the bus-address record goes to the selected meter, and the
// meter is read back with REQ_UD2 at the new address, its reply's header
// naming it. Every telegram goes through the driver library's line access,
// as `scan` sends its telegrams.
#include "tools/cli/set_address/set_address_command.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "mbus/link_layer.h"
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

struct SetAddressArguments {
  std::string port;
  std::string address;
  unsigned primary = 0;
  std::int32_t baud = 2400;
  std::string parity = "even";
  std::uint32_t timeoutMs = 0;  // 0: the standard's longest response time at the baud rate
  unsigned retries = 1;
  bool force = false;
};

int Refuse(int exitStatus, const std::string& why) {
  std::cerr << "kestrovalde set-address: " << why << "\n";
  return exitStatus;
}

// Who answers at `primary`, in words ("meter 22222222 answers there"), or
// none when nobody does. REQ_UD2 first, whose reply says who it is; SND_NKE
// for a meter that answers no data request.
std::optional<std::string> WhoAnswersAt(scan::MeterProber& prober, std::uint8_t primary) {
  const scan::IdentityReading reading = prober.RequestData(primary);
  if (reading.identity) {
    return "meter " + scan::IdentificationText(reading.identity->address.identification) +
           " answers there";
  }
  if (reading.fault != scan::IdentityFault::kNoReply) {
    return "REQ_UD2 to it got " + ReadingFaultText(reading.fault);
  }
  if (prober.Reset(primary) != scan::Answers::kNobody) {
    return "a meter there acknowledges SND_NKE, though it answers no data request";
  }
  return std::nullopt;
}

int RunSetAddress(const SetAddressArguments& args) {
  std::string error;
  const auto identification = ParseIdentification(args.address, "--address", &error);
  if (!identification) return Refuse(kExitBadArguments, error);
  const std::string id = IdentificationText(*identification);
  const auto primary = static_cast<std::uint8_t>(args.primary);
  const std::string at = "at " + std::to_string(args.baud) + " baud";

  LineOptions options;
  options.port = args.port;
  options.baud = args.baud;
  options.parity = args.parity;
  LineOpenFailure failure;
  const std::unique_ptr<MeterLine> line = MeterLine::Open(options, &failure);
  if (!line) {
    return Refuse(failure.badArguments ? kExitBadArguments : kExitNotConfirmed, failure.why);
  }

  const std::uint32_t listenMs =
      scan::ResponseWaitMs(args.timeoutMs, static_cast<std::uint32_t>(args.baud));
  scan::MeterProber prober(line->line(), {listenMs, args.retries});
  const auto lineFailed = [&prober] {
    return Refuse(kExitNotConfirmed, "the line failed: " + prober.failure());
  };

  const Selection first = SelectAndRead(prober, *identification, at);
  if (!first.identity) {
    return Refuse(kExitNotConfirmed, first.why + (first.unacknowledged ? kSilentMeterHint : ""));
  }
  // The A field of its reply: the address it has now.
  const unsigned oldPrimary = first.identity->primary;
  if (oldPrimary == primary) {
    std::cout << id << ": at primary address " << oldPrimary << " already; nothing written\n";
    prober.Reset(scan::kSelectedMeter);
    return kExitConfirmed;
  }

  const std::optional<std::string> occupant = WhoAnswersAt(prober, primary);
  if (prober.failed()) return lineFailed();
  if (occupant && !args.force) {
    return Refuse(kExitNotConfirmed, "primary address " + std::to_string(args.primary) +
                                         " is taken: " + *occupant +
                                         "; nothing written (--force writes it all the same)");
  }
  if (occupant) {
    std::cerr << "kestrovalde set-address: primary address " << args.primary
              << " is taken: " << *occupant << "; written all the same (--force)\n";
  }
  // Selected again right before the write, which goes to FD: it must reach
  // this meter alone, whatever the telegrams to N did to the selection.
  if (const Selection again = SelectAndRead(prober, *identification, at); !again.identity) {
    return Refuse(kExitNotConfirmed, again.why);
  }

  const scan::Answers written = prober.Write(BusAddressTelegram(scan::kSelectedMeter, primary));
  if (prober.failed()) return lineFailed();
  if (written == scan::Answers::kNobody) {
    // A lost E5 does not undo the write: the meter may hold the address.
    return Refuse(kExitNotConfirmed,
                  "not acknowledged: meter " + id + " sent no E5 for the new address " +
                      std::to_string(args.primary) +
                      "; whether it took it is unknown (run "
                      "set-address again: the meter's reply shows the address it has)");
  }
  if (written == scan::Answers::kSeveral) {
    return Refuse(kExitNotConfirmed, "not acknowledged: the answer to the new address " +
                                         std::to_string(args.primary) +
                                         " was not one clean E5; whether meter " + id +
                                         " took it is unknown");
  }

  // Read back at the new address: the reply's header must name the meter.
  const scan::IdentityReading back = prober.RequestData(primary);
  if (prober.failed()) return lineFailed();
  const bool confirmed = back.identity && NamesMeter(*back.identity, *identification) &&
                         back.identity->primary == primary;
  if (!confirmed && occupant) {
    // Two meters at one address garble each other's replies there; the
    // selected meter's own reply shows the address it holds.
    const scan::IdentityReading selected = prober.RequestData(scan::kSelectedMeter);
    if (selected.identity && NamesMeter(*selected.identity, *identification) &&
        selected.identity->primary == primary) {
      std::cout << id << ": primary address " << oldPrimary << " changed to " << args.primary
                << " (acknowledged; its reply when selected names address " << args.primary
                << ")\n";
      std::cerr << "kestrovalde set-address: primary address " << args.primary
                << " is shared now: read by it, the meters there answer at once and garble "
                   "each other until one of them moves\n";
      prober.Reset(scan::kSelectedMeter);
      return kExitConfirmed;
    }
  }
  if (!confirmed) {
    std::string got = back.identity
                          ? "a reply naming meter " +
                                scan::IdentificationText(back.identity->address.identification) +
                                " at address " + std::to_string(back.identity->primary)
                          : ReadingFaultText(back.fault);
    return Refuse(kExitNotConfirmed, "not confirmed: meter " + id +
                                         " acknowledged the new address " +
                                         std::to_string(args.primary) + ", but REQ_UD2 to " +
                                         std::to_string(args.primary) + " got " + got);
  }
  std::cout << id << ": primary address " << oldPrimary << " changed to " << args.primary
            << " (confirmed: its reply at " << args.primary << " names it)\n";
  prober.Reset(primary);
  return kExitConfirmed;
}

}  // namespace

void SetUpSetAddress(CLI::App& app, int* exitStatus) {
  auto args = std::make_shared<SetAddressArguments>();
  CLI::App* command = app.add_subcommand(
      "set-address",
      "Give a meter, selected by its secondary address, a new primary address, and read it back "
      "there");
  command->add_option("--port", args->port, kPortOptionHelp)
      ->check(NamedPort())
      ->required();
  command
      ->add_option("--address", args->address,
                   "The meter's 8-digit secondary address (identification number)")
      ->required();
  command
      ->add_option("--primary", args->primary,
                   "The new primary address, 0 (the factory default) to 250")
      ->check(WholeNumberWithin(0, kLastPrimaryAddress))
      ->required();
  command->add_option("--baud", args->baud, "Baud rate")->capture_default_str();
  command->add_option("--parity", args->parity, "odd, even, none, mark or space")
      ->capture_default_str();
  command
      ->add_option("--timeout", args->timeoutMs,
                   "Milliseconds to wait for each answer (default: the standard's longest "
                   "response time, 330 bit times + 50 ms, and 25 ms more)")
      ->check(WholeNumberWithin(1, 60000, "ms"));
  command->add_option("--retries", args->retries, "Repeats of a telegram nobody answered")
      ->check(WholeNumberWithin(0, 10))
      ->capture_default_str();
  command->add_flag("--force", args->force,
                    "Write the address even when another meter answers at it already");
  command->footer(
      "Exit status: 0 when the meter answers at the new address with its own identification "
      "number (or had it already), 1 when it does not acknowledge or does not confirm, or the "
      "address is taken, 2 on bad arguments.");
  command->callback([args, exitStatus] { *exitStatus = RunSetAddress(*args); });
}

}  // namespace kv::cli
