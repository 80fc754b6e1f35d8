#include "tools/cli/soak/process_resources.h"

namespace kv::cli {

// The soak run that uses these figures needs pseudo-terminals and does not
// run on Windows.
std::optional<ProcessResources> MeasureProcessResources() { return std::nullopt; }

}  // namespace kv::cli
