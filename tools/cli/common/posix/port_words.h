// A probed device path in words, for the cause of a failed OpenDevice:
// "/dev/ttyUSB0 does not exist", "... is a directory, not a serial device",
// "... is in use: another program holds its lock (pid 1234, socat)".
#pragma once

#include <string>

#include "tools/cli/common/posix/port_probe.h"

namespace kv::cli {

// `lineSettings` names what the driver was to set ("2400 baud, ...") for a
// device that opens and is free now.
std::string DescribePortProbe(const PortProbe& probe, const std::string& lineSettings);

// "pid 1234, minicom; pid 99" for the processes given.
std::string HoldersText(const std::vector<LockHolder>& holders);

// For a line whose meters did not answer: "/dev/ttyUSB0 is also open in
// another program that takes no lock (pid 1234, minicom): it may take the
// meters' answers before the driver does"; empty for none.
std::string DescribeOtherUsers(const std::string& path, const std::vector<LockHolder>& holders);

}  // namespace kv::cli
