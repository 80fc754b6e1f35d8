/*
 * Writes one trace line per telegram, or nothing when tracing is off.
 */
#include "tools/cli/telegram_watch.h"

#include "tools/cli/trace_line.h"

namespace kv::cli {

void TelegramWatch::OnTelegram(const char* label, std::span<const std::uint8_t> bytes,
                               std::optional<ExchangeStep> step, bool sent) {
  if (!settings_.trace) return;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - settings_.start);
  // Only telegrams received in the read step are passed on with the meter's identification; others
  // go without one.
  const bool reply = step == ExchangeStep::kRead && !sent;
  err_ << TraceLine(since, label, bytes,
                    reply ? std::optional<std::uint32_t>(identification_) : std::nullopt)
       << "\n";
}

}  // namespace kv::cli
