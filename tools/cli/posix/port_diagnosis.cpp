/*
 * Resolves the port argument to a device path, has ProbePort examine it and puts the result in
 * words. Text that is no COM name is probed as a path directly; for a COM name the answer starts
 * with the mapping used.
 */
#include "tools/cli/port_diagnosis.h"

#include <cstdlib>

#include "tools/cli/line_settings.h"
#include "tools/cli/port_name.h"
#include "tools/cli/posix/port_probe.h"
#include "tools/cli/posix/port_words.h"

namespace kv::cli {

std::string PortFailureCause(const std::string& port, const LineOptions& line) {
  const std::optional<int> number = ComNumber(port);
  if (!number) return DescribePortProbe(ProbePort(port), LineSettingsText(line));
  // The POSIX layer's rule for \\.\COMn.
  const std::string variable = "KESTROVALDE_COM" + std::to_string(*number);
  const char* mapped = std::getenv(variable.c_str());
  const bool named = mapped != nullptr && *mapped != '\0';
  // An empty variable counts as unset, so COM3 falls back to /dev/ttyS2.
  const std::string path = named ? mapped : "/dev/ttyS" + std::to_string(*number - 1);
  const std::string com = "COM" + std::to_string(*number);
  const std::string mapping =
      com + " is " + path + " (" + variable + (named ? ")" : " names another device)");
  return mapping + ": " + DescribePortProbe(ProbePort(path), LineSettingsText(line));
}

}  // namespace kv::cli
