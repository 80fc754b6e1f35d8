// kestrovalde scan: finds the meters on a line, by the wildcard search of
// EN 13757-3 secondary addressing (the default) or by trying every primary
// address, and lists them with their addresses. Like `read` it loads the
// driver library and opens the port through a driver object's OpenDevice,
// and then talks to the line through that object's line access: the
// library's own serial port and platform layer carry every telegram, and
// the tool holds no copy of them. Without --port it scans the built-in
// simulated meters.
#include "tools/cli/scan/scan_command.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/common/builtin_meter.h"
#include "tools/cli/scan/builtin_scan_bus.h"
#include "tools/cli/common/error_terminal.h"
#include "tools/cli/common/line_settings.h"
#include "tools/cli/common/meter_line.h"
#include "tools/cli/common/option_checks.h"
#include "tools/cli/common/port_diagnosis.h"
#include "tools/cli/common/port_name.h"
#include "tools/cli/scan/scan_progress_display.h"
#include "tools/cli/scan/scan_report_output.h"
#include "tools/scan/primary_scan.h"
#include "tools/scan/response_wait.h"
#include "tools/scan/secondary_search.h"

namespace kv::cli {

namespace {

constexpr int kExitScanned = 0;
constexpr int kExitLineFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitInterrupted = 128 + SIGINT;

struct ScanArguments {
  std::string port;  // empty: the built-in simulated meters
  std::int32_t baud = 2400;
  std::string parity = "even";
  bool primary = false;
  bool secondary = false;
  std::string mask = "FFFFFFFFFFFFFFFF";
  std::uint32_t timeoutMs = 0;  // 0: the standard's longest response time at the baud rate
  unsigned retries = 0;
  bool json = false;
  bool manufacturers = false;  // the option that is gone, refused with why
};

int Refuse(int exitStatus, const std::string& why) {
  std::cerr << "kestrovalde scan: " << why << "\n";
  return exitStatus;
}

// Secondary scans list by address, primary scans by primary address.
void SortMeters(std::vector<scan::FoundMeter>& meters, bool byPrimary) {
  std::sort(meters.begin(), meters.end(), [byPrimary](const auto& a, const auto& b) {
    if (byPrimary && a.primary != b.primary) return a.primary < b.primary;
    return a.address < b.address;
  });
}

// Set by SIGINT (Ctrl-C): the scan stops after the telegram on the line and
// reports what it found.
volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void RequestInterrupt(int) { interruptRequested = 1; }

// SIGINT handled while it lives; the previous handling back after.
class InterruptCatcher {
 public:
  InterruptCatcher() : previous_(std::signal(SIGINT, RequestInterrupt)) { interruptRequested = 0; }
  ~InterruptCatcher() { std::signal(SIGINT, previous_); }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  void (*previous_)(int);
};

// What the scan tells as it goes: its progress on a terminal, and in the
// table each meter as soon as it is made sure of.
class ScanConsole final : public scan::ScanObserver {
 public:
  ScanConsole(bool table, bool progress) : table_(table) {
    if (progress) display_.emplace(std::cerr);
  }

  void OnProgress(const scan::ScanProgress& progress) override {
    if (display_) display_->OnProgress(progress);
  }
  void OnMeterFound(const scan::FoundMeter& meter) override {
    if (!table_) return;
    if (display_) display_->Clear();
    if (rows_++ == 0) PrintScanTableHeading(std::cout);
    PrintScanTableRow(meter, std::cout);
    std::cout << std::flush;
  }
  // The rest of the table once the scan has ended.
  void Finish(const scan::ScanResult& result) {
    display_.reset();
    if (!table_) return;
    if (rows_ == 0 && !result.unresolved.empty()) PrintScanTableHeading(std::cout);
    PrintUnresolvedRows(result.unresolved, std::cout);
    if (rows_ == 0 && result.unresolved.empty()) std::cout << "No meter found.\n";
    std::cout << std::flush;
  }

 private:
  bool table_;
  std::optional<ScanProgressDisplay> display_;
  std::size_t rows_ = 0;
};

std::string ParityWords(const std::string& parity) {
  return parity == "none" ? "no parity" : parity + " parity";
}

void PrintNotes(const scan::ScanResult& result, const ScanArguments& args) {
  for (const scan::Unresolved& u : result.unresolved) {
    std::cerr << "kestrovalde scan: " << u.where << ": " << u.why << "\n";
  }
  if (result.telegrams.echoes > 0) {
    std::cerr << "kestrovalde scan: " << result.telegrams.echoes << " of "
              << result.telegrams.total()
              << " replies began with the request itself: a level converter with local echo; "
                 "the echoes were dropped\n";
  }
  if (result.meters.empty() && result.unresolved.empty() && result.telegrams.answered == 0 &&
      !result.lineFailure && !result.interrupted) {
    if (const std::string silence = SilentLineCause(args.port); !silence.empty()) {
      std::cerr << "kestrovalde scan: " << silence << "\n";
      return;
    }
    std::cerr << "kestrovalde scan: nothing answered any of " << result.telegrams.total()
              << (result.telegrams.total() == 1 ? " telegram" : " telegrams") << " at "
              << args.baud << " baud, 8 data bits, " << ParityWords(args.parity)
              << ": meters set to another baud rate or parity stay silent (M-Bus meters run at "
                 "300 to 38400 baud, most at 2400 or 300, with even parity: try --baud and "
                 "--parity), or no meter is connected\n";
  }
  for (std::uint32_t id : SharedIdentifications(result.meters)) {
    std::cerr << "kestrovalde scan: " << scan::IdentificationText(id)
              << " is the identification number of more than one meter: a host that selects "
                 "meters by it cannot tell them apart\n";
  }
}

int RunScan(const ScanArguments& args) {
  if (args.manufacturers) {
    return Refuse(kExitBadArguments,
                  "--manufacturers is gone: meters that share a number are told apart by "
                  "manufacturer without it, a byte at a time");
  }
  std::string error;
  LineOptions line;
  line.port = args.port;
  line.baud = args.baud;
  line.parity = args.parity;
  // The settings are checked before the mask, as the options are given.
  if (!PortConfigFromOptions(line, &error)) return Refuse(kExitBadArguments, error);
  const std::optional<scan::SecondaryMask> mask = scan::SecondaryMask::Parse(args.mask, &error);
  if (!mask) return Refuse(kExitBadArguments, "--mask " + args.mask + ": " + error);

  std::unique_ptr<BuiltinMeter> builtin;
  std::string port = args.port;
  if (port.empty()) {
    builtin = BuiltinMeter::Start(kBuiltinScanBus, static_cast<std::uint32_t>(args.baud), &error);
    if (!builtin) return Refuse(kExitBadArguments, error);
    std::cerr << "Scanning the built-in simulated meters on " << builtin->path() << "\n";
    port = builtin->path();
  }
  line.port = port;
  LineOpenFailure failure;
  const std::unique_ptr<MeterLine> meterLine = MeterLine::Open(line, &failure, "to scan with");
  if (!meterLine) {
    return Refuse(failure.badArguments ? kExitBadArguments : kExitLineFailed, failure.why);
  }

  const std::uint32_t listenMs =
      scan::ResponseWaitMs(args.timeoutMs, static_cast<std::uint32_t>(args.baud));
  scan::MeterProber prober(meterLine->line(), {listenMs, args.retries});
  const InterruptCatcher interrupts;
  prober.SetStopRequest([] { return interruptRequested != 0; });
  ScanConsole console(!args.json, !args.json && StandardErrorIsTerminal());
  scan::ScanResult result = args.primary ? scan::ScanPrimary(prober, &console)
                                         : scan::SearchSecondary(prober, *mask, &console);
  console.Finish(result);
  if (args.json) {
    SortMeters(result.meters, args.primary);
    std::cout << ScanReportJson(result).dump() << std::endl;
  }
  PrintNotes(result, args);
  if (result.lineFailure) return Refuse(kExitLineFailed, "the line failed: " + *result.lineFailure);
  if (result.interrupted) {
    return Refuse(kExitInterrupted,
                  "interrupted: " + std::to_string(result.meters.size()) +
                      (result.meters.size() == 1 ? " meter" : " meters") +
                      " found before the scan was stopped; it did not finish");
  }
  return kExitScanned;
}

}  // namespace

void SetUpScan(CLI::App& app, int* exitStatus) {
  auto args = std::make_shared<ScanArguments>();
  CLI::App* command = app.add_subcommand(
      "scan",
      "Find the meters on a line: by the wildcard search of secondary addressing (the default) or "
      "by every primary address, with their addresses (the built-in simulated meters without "
      "--port)");
  command
      ->add_option("--port", args->port, kPortOptionHelp)
      ->check(NamedPort());
  command->add_option("--baud", args->baud, "Baud rate")->capture_default_str();
  command->add_option("--parity", args->parity, "odd, even, none, mark or space")
      ->capture_default_str();
  CLI::Option* secondary = command->add_flag("--secondary", args->secondary,
                                             "Search by secondary address (the default)");
  CLI::Option* primary =
      command->add_flag("--primary", args->primary, "Try every primary address from 0 to 250");
  primary->excludes(secondary);
  command
      ->add_option("--mask", args->mask,
                   "Secondary addresses to search, 16 hex digits in wire order, as the scan "
                   "prints them and other M-Bus tools take them: identification number (F for "
                   "any digit), the manufacturer's low byte then its high byte (KVD is C42E), "
                   "version, medium (FF for any byte), e.g. 12345678C42E0104")
      ->capture_default_str()
      ->excludes(primary);
  command
      ->add_option("--timeout", args->timeoutMs,
                   "Milliseconds to wait for answers to each telegram (default: the standard's "
                   "longest response time, 330 bit times + 50 ms, and 25 ms more)")
      ->check(WholeNumberWithin(1, 60000, "ms"));
  command->add_option("--retries", args->retries, "Repeats of a telegram nobody answered")
      ->check(WholeNumberWithin(0, 10))
      ->capture_default_str();
  // Hidden: kept only to say that it is no longer needed.
  command->add_flag("--manufacturers", args->manufacturers)->group("");
  command->add_flag("--json", args->json,
                    "Print a JSON array of the meters found and of what could not be made out "
                    "(at the end; the table lists each meter as it is found)");
  command->footer(
      "Meters that share an identification number are told apart by manufacturer (a byte at a "
      "time, 255 probes each), medium and version without being asked: --manufacturers is no "
      "longer needed and is gone. Ctrl-C stops the scan and prints what it found (exit status "
      "130).");
  command->callback([args, exitStatus] { *exitStatus = RunScan(*args); });
}

}  // namespace kv::cli
