/*
 * Turns the baud rate, parity name, RTS switch and timeout of the command line into the driver's
 * port record, refusing a rate or parity that the host's tables lack.
 */
#include "tools/cli/line_settings.h"

#include <cstddef>
#include <iterator>

#include "driver/host_line_tables.h"

namespace kv::cli {

namespace {

// The position in the table becomes the record's value, so the table's order matters. The
// comparison is case-sensitive.
std::optional<std::int16_t> ParityIndex(const std::string& parity) {
  for (std::size_t i = 0; i < std::size(kHostParityNames); ++i) {
    if (parity == kHostParityNames[i]) return static_cast<std::int16_t>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PortConfig> PortConfigFromOptions(const LineOptions& options, std::string* error) {
  const auto baudIndex = HostBaudIndex(options.baud);
  if (!baudIndex) {
    *error = "--baud must be one of 110 ... 256000 of the host's table";
    return std::nullopt;
  }
  const auto parityIndex = ParityIndex(options.parity);
  if (!parityIndex) {
    *error = "--parity must be odd, even, none, mark or space";
    return std::nullopt;
  }
  PortConfig config{};
  config.baudIndex = *baudIndex;
  // Eight data bits and one stop bit are fixed; no option changes them.
  config.dataBits8 = 1;
  config.twoStopBits = 0;
  config.parityIndex = *parityIndex;
  config.rtsMode = options.rts ? 1 : 0;
  config.timeout = options.timeout;
  return config;
}

}  // namespace kv::cli
