#include "tools/cli/common/line_settings.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

#include "driver/host_line_tables.h"
#include "tools/cli/common/option_checks.h"
#include "tools/scan/response_wait.h"

namespace kv::cli {

namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::optional<std::int16_t> ParityIndex(const std::string& parity) {
  const std::string name = Lower(parity);
  for (std::size_t i = 0; i < std::size(kHostParityNames); ++i) {
    if (name == kHostParityNames[i]) return static_cast<std::int16_t>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string BaudRefusal(std::int64_t baud) {
  std::string rates;
  for (std::int32_t rate : kHostBaudRates) {
    if (!rates.empty()) rates += ", ";
    rates += std::to_string(rate);
  }
  return "--baud: " + std::to_string(baud) + " is not a rate of the host's table: " + rates;
}

std::int32_t StandardReplyTimeoutMs(std::int32_t baud) {
  const std::int64_t rate = std::max<std::int32_t>(baud, 1);
  // (330 000 / rate + 50) ms is (330 000 + 50 rate) / rate ms.
  const std::int64_t scaledMs =
      std::int64_t{kLongestResponseBits} * 1000 + std::int64_t{kLongestResponseExtraMs} * rate;
  const std::int64_t stepsOf10Ms = (scaledMs + 10 * rate - 1) / (10 * rate);
  return static_cast<std::int32_t>(stepsOf10Ms * 10);
}

std::int32_t ReplyTimeoutMs(const LineOptions& options) {
  return options.timeout ? *options.timeout : StandardReplyTimeoutMs(options.baud);
}

std::string LineSettingsText(const LineOptions& options) {
  return std::to_string(options.baud) + " baud, 8 data bits, " + Lower(options.parity) +
         " parity, 1 stop bit";
}

std::optional<PortConfig> PortConfigFromOptions(const LineOptions& options, std::string* error) {
  const auto baudIndex = HostBaudIndex(options.baud);
  if (!baudIndex) {
    *error = BaudRefusal(options.baud);
    return std::nullopt;
  }
  const auto parityIndex = ParityIndex(options.parity);
  if (!parityIndex) {
    *error = "--parity: \"" + options.parity + "\" is none of odd, even, none, mark or space";
    return std::nullopt;
  }
  const std::int32_t timeout = ReplyTimeoutMs(options);
  if (timeout < 0 || timeout > kMaxReplyTimeoutMs) {
    *error = "--timeout: " + OutOfRangeText(std::to_string(timeout),
                                            RangeText(std::int64_t{0}, kMaxReplyTimeoutMs, "ms"));
    return std::nullopt;
  }
  PortConfig config{};
  config.baudIndex = *baudIndex;
  config.dataBits8 = 1;
  config.twoStopBits = 0;
  config.parityIndex = *parityIndex;
  config.rtsMode = options.rts ? 1 : 0;
  config.timeout = timeout;
  return config;
}

}  // namespace kv::cli
