/*
 * Runs one simulation from its options to an exit status. It builds a meter bus, opens a line for
 * it, prints the path a master connects to, and serves the line until SIGINT or SIGTERM. The
 * signal handler reaches the runner through a global pointer that is set only while the run lasts.
 * Observers write traffic and session events to err in verbose mode, and a summary follows however
 * the run ended.
 */
#include "tools/simulator/simulation_service.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "tools/simulator/meter_bus.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::sim {
namespace {

// A signal handler gets no context of its own, so it finds the runner here. There is one slot, so
// only one run at a time can be stopped by signal.
std::atomic<LineRunner*> activeRunner{nullptr};
static_assert(std::atomic<LineRunner*>::is_always_lock_free);  // used from a signal handler

extern "C" void StopOnSignal(int) {
  if (LineRunner* runner = activeRunner.load()) runner->Stop();
}

// Installs the stop handler for SIGINT and SIGTERM and restores the previous
// handlers when the run ends.
class StopSignals {
 public:
  explicit StopSignals(LineRunner& runner) {
    // Stored before the handlers are installed, so a signal that comes right away finds the
    // runner. The destructor goes the other way round: handlers first, pointer last.
    activeRunner.store(&runner);
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    activeRunner.store(nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Room for a space, two digits and the terminating zero. The bytes 0x68 0x0B become "68 0B".
  char digits[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", byte);
    text += digits;
  }
  return text;
}

// On a line of several meters each answer is marked with its meter.
void LogTraffic(std::ostream& err, bool several, std::span<const std::uint8_t> received,
                const std::vector<Answer>& answers) {
  // An idle flush reports no received bytes, so only its answers are logged.
  if (!received.empty()) err << "<- " << Hex(received) << '\n';
  for (const Answer& answer : answers) {
    err << "-> ";
    if (several) err << answer.identification << ": ";
    err << (answer.bytes.empty() ? "(nothing)" : Hex(answer.bytes));
    if (answer.fault != FaultKind::kNone) err << "  [fault: " << FaultName(answer.fault) << ']';
    err << '\n';
  }
  err.flush();
}

}  // namespace

int RunSimulation(const SimulationOptions& options, std::ostream& out, std::ostream& err) {
  // Declared before the runner, which holds a reference to it, so it is destroyed after the
  // runner.
  MeterBus bus(options.meters, options.baud);
  bus.SetFaultPlan(options.faults, options.faultMeter);
  bus.SetEcho(options.echo);
  std::string error;
  // A listen address takes precedence over a port; with neither, a new pseudo-terminal is opened.
  std::unique_ptr<LineRunner> runner =
      options.listen ? LineRunner::OpenTcpListener(bus, options.listen->host, options.listen->port,
                                                   &error)
      : options.port ? LineRunner::OpenDevice(bus, *options.port, &error)
                     : LineRunner::OpenPseudoTerminal(bus, &error);
  // Dropping the runner sends this failure down the same path as a failed open. Asking for the
  // terminal rate on a device or a listener ends here too, with status 1.
  if (runner && options.terminalRate && !runner->ReadTerminalRate(&error)) runner.reset();
  if (!runner) {
    err << "kestrovalde simulate: " << error << '\n';
    return 1;
  }
  if (options.verbose) {
    const bool several = bus.size() > 1;
    runner->SetObserver([&err, several](std::span<const std::uint8_t> received,
                                        const std::vector<Answer>& answers) {
      LogTraffic(err, several, received, answers);
    });
    runner->SetSessionObserver([&err](LineRunner::SessionEvent event) {
      switch (event) {
        case LineRunner::SessionEvent::kConnected: err << "-- client connected\n"; break;
        case LineRunner::SessionEvent::kClosed: err << "-- client closed\n"; break;
        case LineRunner::SessionEvent::kRefused:
          err << "-- connection refused: one client at a time\n";
          break;
      }
      err.flush();
    });
  }

  bool stoppedCleanly = false;
  {
    // Installed before the path is printed, so whoever reads the path can send a signal at once.
    // The scope ends before the summary, which puts the previous handlers back in force.
    StopSignals signals(*runner);
    // The flush matters: Run() blocks, and a reader on a pipe would otherwise not see the path.
    out << runner->path() << std::endl;  // the first line, for whoever started us
    stoppedCleanly = runner->Run();
  }
  const SlaveCounters counters = bus.counters();
  err << "kestrovalde simulate: " << counters.requestsAnswered << " requests answered, "
      << counters.readouts << " readouts, " << counters.faultsInjected << " faults injected";
  if (bus.size() > 1) err << " by " << bus.size() << " meters";
  if (options.listen) {
    err << "; " << runner->sessions() << " TCP sessions, " << runner->refusedConnections()
        << " connections refused while one was served";
  }
  err << '\n';
  // Run() returns true only after a stop, so a signal gives status 0 and a broken line gives its
  // reason and status 1.
  if (!stoppedCleanly) {
    err << "kestrovalde simulate: " << runner->error() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace kv::sim
