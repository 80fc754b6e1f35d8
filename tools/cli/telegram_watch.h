// What `kestrovalde read` does with each telegram of a meter's driver object
// as the driver traces it: with --trace, the trace line on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "tools/cli/telegram_log.h"

namespace kv::cli {

struct WatchSettings {
  std::chrono::steady_clock::time_point start;  // trace stamps count from here
  bool trace = false;
};

class TelegramWatch final : public TelegramListener {
 public:
  TelegramWatch(const WatchSettings& settings, std::ostream& err, std::uint32_t identification)
      : settings_(settings), err_(err), identification_(identification) {}

  void OnTelegram(const char* label, std::span<const std::uint8_t> bytes,
                  std::optional<ExchangeStep> step, bool sent) override;

 private:
  const WatchSettings& settings_;
  std::ostream& err_;
  const std::uint32_t identification_;
};

}  // namespace kv::cli
