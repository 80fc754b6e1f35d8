// The host's port record for the line options of `kestrovalde read`.
#pragma once

#include <optional>
#include <string>

#include "driver/host_records.h"
#include "tools/cli/read_options.h"

namespace kv::cli {

// The record for the options' baud rate, parity, RTS mode and reply time-out,
// with 8 data bits and one stop bit. comIndex is left 0: the port is named
// apart (ComIndexForPort), so that one record can serve every meter on it.
// None, with the argument error in *error, for a baud rate outside the
// host's table or a parity it has no name for; the baud rate is checked first.
std::optional<PortConfig> PortConfigFromOptions(const LineOptions& options, std::string* error);

}  // namespace kv::cli
