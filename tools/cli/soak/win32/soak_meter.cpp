/*
 * Refuses every start with a null meter and a reason; error must not be null.
 */
#include "tools/cli/soak/soak_meter.h"

namespace kv::cli {

std::unique_ptr<SoakMeter> SoakMeter::Start(const SoakMeterSettings&, std::string* error) {
  *error = "the soak run serves its simulated meter on a pseudo-terminal, which Windows lacks; run it on Linux";
  return nullptr;
}

}  // namespace kv::cli
