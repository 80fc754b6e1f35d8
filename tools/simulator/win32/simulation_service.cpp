#include "tools/simulator/simulation_service.h"

namespace kv::sim {

// The simulator serves pseudo-terminals and POSIX ttys; on Windows, tests map
// a COM port to a simulator that runs on the Linux side.
int RunSimulation(const SimulationOptions&, std::ostream&, std::ostream& err) {
  err << "kestrovalde simulate: not available on Windows; run `kestrovalde simulate` on Linux\n";
  return 2;
}

}  // namespace kv::sim
