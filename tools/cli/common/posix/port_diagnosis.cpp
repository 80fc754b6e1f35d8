/*
 * Explains port trouble by first resolving the --port argument to a path and then choosing by that
 * path: a gateway gets the gateway texts, anything else the device probes. The public functions
 * all resolve through DevicePathOf, so a COM name mapped to a gateway is treated as a gateway too.
 */
#include "tools/cli/common/port_diagnosis.h"

#include <cstdlib>

#include "tools/cli/common/line_settings.h"
#include "tools/cli/common/port_name.h"
#include "tools/cli/common/posix/gateway_probe.h"
#include "tools/cli/common/posix/port_probe.h"
#include "tools/cli/common/posix/port_words.h"

namespace kv::cli {

namespace {

struct DevicePath {
  std::string path;
  std::string mapping;  // "COM3 is /dev/ttyS2 (...)" for a COMn name, else empty
};

DevicePath DevicePathOf(const std::string& port) {
  const std::optional<int> number = ComNumber(port);
  if (!number) return {port, {}};
  // The POSIX layer's rule for \\.\COMn.
  const std::string variable = "KESTROVALDE_COM" + std::to_string(*number);
  const char* mapped = std::getenv(variable.c_str());
  // An empty variable counts as unset. COM3 becomes /dev/ttyS2 unless KESTROVALDE_COM3 names
  // another path, and the mapping text mentions the variable either way.
  const bool named = mapped != nullptr && *mapped != '\0';
  const std::string path = named ? mapped : "/dev/ttyS" + std::to_string(*number - 1);
  const std::string com = "COM" + std::to_string(*number);
  return {path, com + " is " + path + " (" + variable + (named ? ")" : " names another device)")};
}

}  // namespace

std::string PortFailureCause(const std::string& port, const LineOptions& line) {
  const DevicePath device = DevicePathOf(port);
  // The line settings matter to the device probe's text only; a gateway is described without them.
  const std::string cause = NamesGateway(device.path)
                                ? DescribeGatewayFailure(device.path)
                                : DescribePortProbe(ProbePort(device.path), LineSettingsText(line));
  // A COM name's mapping goes in front, since the cause speaks of a path the user never typed.
  return device.mapping.empty() ? cause : device.mapping + ": " + cause;
}

std::string PortSharingCause(const std::string& port) {
  const DevicePath device = DevicePathOf(port);
  // A gateway's connection is this program's alone.
  if (NamesGateway(device.path)) return {};
  return DescribeOtherUsers(device.path, ProcessesWithDeviceOpen(device.path));
}

std::string SilentLineCause(const std::string& port) {
  const DevicePath device = DevicePathOf(port);
  return NamesGateway(device.path) ? DescribeSilentGateway(device.path) : std::string();
}

bool PortIsGateway(const std::string& port) { return NamesGateway(DevicePathOf(port).path); }

}  // namespace kv::cli
