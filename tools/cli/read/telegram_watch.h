// What `kestrovalde read` does with each telegram of a meter's driver object
// as the driver traces it: with --trace, the trace line on standard error;
// on a terminal, the waiting notice from the moment a request has gone out
// until its exchange ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/cli/read/telegram_log.h"
#include "tools/cli/read/wait_notice.h"

namespace kv::cli {

struct WatchSettings {
  std::chrono::steady_clock::time_point start;  // trace stamps count from here
  bool trace = false;
  std::int32_t baud = 2400;
  std::int32_t timeoutMs = 1000;
};

class TelegramWatch final : public TelegramListener {
 public:
  TelegramWatch(const WatchSettings& settings, WaitNotice& notice, std::string address,
                std::uint32_t identification)
      : settings_(settings),
        notice_(notice),
        address_(std::move(address)),
        identification_(identification) {}

  void OnTelegram(const char* label, std::span<const std::uint8_t> bytes,
                  std::optional<ExchangeStep> step, bool sent) override;

 private:
  std::string Waiting(ExchangeStep step) const;

  const WatchSettings& settings_;
  WaitNotice& notice_;
  const std::string address_;
  const std::uint32_t identification_;
};

}  // namespace kv::cli
