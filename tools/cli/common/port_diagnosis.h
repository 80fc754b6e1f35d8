// Why the driver could not open a port, in the system's words: the tool
// asks the system itself once OpenDevice has failed, since the driver's
// message is only "device initialisation failed". On Linux it names the path
// a COMn stands for and probes it with plain POSIX calls (it must not carry a
// second copy of the driver's platform layer); on Windows it opens the COM
// port with CreateFileA and reads GetLastError.
#pragma once

#include <string>

#include "tools/cli/common/line_options.h"

namespace kv::cli {

// The cause for `port` as given to --port (COMn, \\.\COMn or, on Linux, a
// device path or a gateway's tcp://HOST:PORT), with the line settings the
// driver was to apply.
std::string PortFailureCause(const std::string& port, const LineOptions& line);

// For a port that opened but whose meters did not answer: the other
// programs that have it open without taking its lock (a terminal program,
// another M-Bus tool), which may read the answers first. Empty when there
// are none, and on Windows, which opens a COM port for one program only.
std::string PortSharingCause(const std::string& port);

// For a port that opened but on which nothing answered at all, when the
// port itself explains more than the line settings do: a TCP gateway, whose
// serial side's settings are the gateway's own. Empty for a serial port.
std::string SilentLineCause(const std::string& port);

// True when `port` (or the path its COMn stands for) is a TCP gateway.
bool PortIsGateway(const std::string& port);

}  // namespace kv::cli
