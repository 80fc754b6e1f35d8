// kestrovalde soak: a long run of read transactions against the simulated
// meter on a pseudo-terminal, with faults injected every few transactions;
// reports what was delivered, what failed, any wrong value, and the
// process's memory and descriptors before and after. Not part of the tests
// by default: with the defaults, 10 000 transactions take about 80 minutes.
#include "tools/cli/soak/soak_command.h"

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/host_line_tables.h"
#include "tools/cli/common/line_options.h"
#include "tools/cli/common/line_settings.h"
#include "tools/cli/common/option_checks.h"
#include "tools/cli/soak/soak_run.h"

namespace kv::cli {

namespace {

// A run that found something wrong and a command line that could not be used end with different
// statuses, so a script can tell them apart.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;

// Ten million transactions take about five weeks; more is a typing error.
constexpr std::int64_t kMaxTransactions = 10000000;
// For faults on acknowledgements the meter counts 2 * N - 1 answers; this limit keeps that at 1
// 999 999, well within 32 bits.
constexpr std::int64_t kMaxFaultEvery = 1000000;
constexpr std::int64_t kMaxDelayMs = 60000;
// One week, or 604 800 seconds.
constexpr double kMaxTimeLimitSeconds = 7 * 24 * 3600;

// CLI11 fills these fields directly, and their initial values appear as the defaults in the help
// text. The fault list, fault target and baud rate are kept as given and are converted only when
// the command runs.
struct SoakOptions {
  std::uint64_t transactions = 10000;
  std::uint32_t faultEvery = 10;
  std::string faults = "all";
  std::string target = "alternate";
  std::uint32_t baud = 115200;
  std::int32_t timeout = 200;
  unsigned delayMs = 2;
  double timeLimit = 0;
  std::uint32_t address = 12345678;
  bool json = false;
  std::string library;
};

// "all", "none", or kinds separated by commas.
std::optional<std::vector<sim::FaultKind>> FaultList(const std::string& text) {
  if (text == "all") return std::vector<sim::FaultKind>(std::begin(sim::kAllFaultKinds),
                                                        std::end(sim::kAllFaultKinds));
  if (text == "none") return std::vector<sim::FaultKind>{};
  std::vector<sim::FaultKind> kinds;
  std::istringstream names(text);
  std::string name;
  // Order and repeats are kept, and both shape the rotation: "cut,cut,late" injects two cuts for
  // each late answer. A comma at the very end adds no further name.
  while (std::getline(names, name, ',')) {
    const auto kind = sim::ParseFaultName(name);
    // The parser knows "none" as a fault name, but among other kinds it would stand for a step
    // without a fault, so it is accepted only as the whole text.
    if (!kind || *kind == sim::FaultKind::kNone) return std::nullopt;
    kinds.push_back(*kind);
  }
  // An empty text holds no name and is refused, rather than taken to mean no faults.
  if (kinds.empty()) return std::nullopt;
  return kinds;
}

std::optional<SoakFaultTarget> TargetOf(const std::string& text) {
  if (text == "data") return SoakFaultTarget::kData;
  if (text == "all") return SoakFaultTarget::kAll;
  if (text == "alternate") return SoakFaultTarget::kAlternate;
  return std::nullopt;
}

// Converts the three options the parser could not fully check, runs the soak and prints its
// report. Refused options end with 2, a run without a report with the status the run itself gives,
// and a finished run with 0 or 1 according to the report.
int RunSoakCommand(const SoakOptions& options) {
  // The option's range is far wider than what the host offers, so this lookup is the real check of
  // the baud rate.
  const auto baudIndex = HostBaudIndex(options.baud);
  const auto faults = FaultList(options.faults);
  const auto target = TargetOf(options.target);
  if (!baudIndex || !faults || !target) {
    // Names only the first refusal, in the order baud rate, fault list, fault target; with two of
    // them wrong, the second shows up at the next try.
    std::cerr << "kestrovalde soak: "
              << (!baudIndex ? BaudRefusal(options.baud)
                  : !faults  ? "--faults takes all, none, or fault kinds separated by commas"
                             : "--fault-answers takes data, all or alternate")
              << "\n";
    return kExitBadArguments;
  }
  // The conversions are dereferenced freely from here on, since the test above has ruled out a
  // missing one.
  SoakSettings settings;
  settings.address = options.address;
  settings.transactions = options.transactions;
  settings.faultEvery = options.faultEvery;
  settings.faults = *faults;
  settings.target = *target;
  settings.baud = options.baud;
  settings.baudIndex = *baudIndex;
  settings.timeoutMs = options.timeout;
  settings.responseDelay = std::chrono::milliseconds(options.delayMs);
  settings.timeLimitSeconds = options.timeLimit;
  settings.library = options.library;
  // Progress goes to stderr and the report to stdout, so that JSON output can be piped on without
  // other lines mixed in.
  settings.progress = &std::cerr;

  const SoakOutcome outcome = RunSoak(settings);
  // No report means the run gave nothing to judge; its message and status are passed on unchanged.
  if (!outcome.report) {
    std::cerr << "kestrovalde soak: " << outcome.error << "\n";
    return outcome.exitStatus;
  }
  if (options.json) {
    std::cout << SoakReportJson(*outcome.report).dump(2) << std::endl;
  } else {
    PrintSoakReport(*outcome.report, std::cout);
  }
  // The verdict is the report's own and does not depend on the form in which it was printed.
  return outcome.report->passed() ? kExitPassed : kExitFailed;
}

}  // namespace

void SetUpSoak(CLI::App& app, int* exitStatus) {
  // Shared with the callback, which runs after this function has returned; the bound fields must
  // still exist then.
  auto options = std::make_shared<SoakOptions>();
  CLI::App* command = app.add_subcommand(
      "soak",
      "Soak run: read transactions through the driver library against the simulated meter on a "
      "pseudo-terminal, with faults injected every few transactions. Reports transactions, "
      "faults, failed reads, wrong values (a value no readout of the meter carries), resident "
      "memory and open file descriptors at start and end; exits 0 only without wrong values, "
      "with as many descriptors at the end as at the start, and without resident memory growing "
      "by 1 MiB or more after warm-up (judged over 1 000 transactions or more). Each transaction costs about 0.32 s "
      "of the driver's read cycles and each fault about 1.5 s more, so 10 000 transactions with "
      "the defaults (about 1 050 faults) take about 80 minutes, 30 with a fault every 5 about 15 s. "
      "Linux only.");
  // At least one transaction is required.
  command
      ->add_option("--transactions", options->transactions,
                   "Class 2 data requests the meter is to answer")
      ->check(WholeNumberWithin(1, kMaxTransactions))
      ->capture_default_str();
  // 0 is a valid choice here: the meter then builds an empty rotation and plans no fault at all.
  command
      ->add_option("--fault-every", options->faultEvery,
                   "About one fault every this many transactions (0: none)")
      ->check(WholeNumberWithin(0, kMaxFaultEvery))
      ->capture_default_str();
  // No check is attached to this option or the next, so a wrong text passes the parser and is
  // refused when the command runs, with the status for bad arguments.
  command->add_option("--faults", options->faults,
                      "Fault kinds injected in turn: all, none, or a list such as "
                      "silence,garbage,bad-checksum,cut,late,extra,collision")
      ->capture_default_str();
  command->add_option("--fault-answers", options->target,
                      "Answers the faults hit: data (RSP_UD only), all (acknowledgements too), "
                      "or alternate (each kind once on each)")
      ->capture_default_str();
  command->add_option("--baud", options->baud, "Baud rate of the line and of the meter")
      ->check(WholeNumberWithin(0, 4000000))
      ->capture_default_str();
  command->add_option("--timeout", options->timeout, "The driver's reply time-out in ms")
      ->check(WholeNumberWithin(0, kMaxReplyTimeoutMs, "ms"))
      ->capture_default_str();
  // Held in milliseconds as a plain number and turned into a duration only when the settings are
  // filled in.
  command->add_option("--delay", options->delayMs, "The meter's response delay in ms")
      ->check(WholeNumberWithin(0, kMaxDelayMs, "ms"))
      ->capture_default_str();
  command->add_option("--address", options->address, "The meter's secondary address")
      ->check(WholeNumberWithin(0, 99999999))
      ->capture_default_str();
  // 0 stands for no limit, which is why the range includes it. Fractions of a second are possible,
  // as the field is a double.
  command
      ->add_option("--time-limit", options->timeLimit,
                   "Stop after this many seconds even if fewer transactions were done (0: none)")
      ->check(NumberWithin(0, kMaxTimeLimitSeconds, "s"))
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print the report as JSON");
  // Taken as given, without a check that the file exists; the text stays empty when the option is
  // absent.
  command->add_option("--library", options->library, "Path of the driver library to load");
  // The soak runs to its end inside the parse call, so exitStatus must stay valid until that call
  // returns.
  command->callback([options, exitStatus] { *exitStatus = RunSoakCommand(*options); });
}

}  // namespace kv::cli
