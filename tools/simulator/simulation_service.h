// The simulated meters as a service on a serial line, for `kestrovalde simulate`.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/simulator/fault_plan.h"
#include "tools/simulator/listen_address.h"
#include "tools/simulator/meter_slave.h"

namespace kv::sim {

struct SimulationOptions {
  std::vector<SlaveConfig> meters{SlaveConfig{}};  // every meter on the line, one at least
  std::uint32_t baud = 2400;                       // the line's, for every meter
  FaultPlan faults;
  // The identification number of the one meter the faults hit; none: every meter.
  std::optional<std::uint32_t> faultMeter;
  std::optional<std::string> port;  // a tty to serve; without one, a new pseudo-terminal
  std::optional<ListenAddress> listen;  // a TCP gateway instead, on the address as given
  bool terminalRate = false;  // on a pseudo-terminal, meters hear only the rate its client set
  bool verbose = false;             // every request and answer in hex on `err`
  bool echo = false;                // the master's bytes come back ahead of the answers
};

// Serves the meters until SIGINT or SIGTERM. The first line on `out`, flushed
// at once, is the path a master opens (tcp://HOST:PORT for a gateway). Returns the exit status: 0 when
// stopped by the signal, 1 when the line could not be opened or broke, 2 on
// a platform without pseudo-terminals.
int RunSimulation(const SimulationOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kv::sim
