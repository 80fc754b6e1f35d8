#include "tools/cli/read/telegram_watch.h"

#include "tools/cli/read/exchange_timing.h"
#include "tools/cli/read/trace_line.h"

namespace kv::cli {

namespace {

// The driver gathers a data reply until 170 bytes or more have come: an
// answer of that size (and the read that brings its last bytes) is what
// an answering meter costs.
constexpr std::size_t kGatheredReplyBytes = 180;

}  // namespace

std::string TelegramWatch::Waiting(ExchangeStep step) const {
  switch (step) {
    case ExchangeStep::kSelect:
      return "waiting for meter " + address_ + " (selection)";
    case ExchangeStep::kList:
      return "waiting for the meters (global readout request)";
    case ExchangeStep::kRead:
      return "waiting for meter " + address_ + " (data request)";
  }
  return {};
}

void TelegramWatch::OnTelegram(const char* label, std::span<const std::uint8_t> bytes,
                               std::optional<ExchangeStep> step, bool sent) {
  if (settings_.trace) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - settings_.start);
    const bool reply = step == ExchangeStep::kRead && !sent;
    notice_.WriteLine(TraceLine(
        since, label, bytes, reply ? std::optional<std::uint32_t>(identification_) : std::nullopt));
  }
  if (!step) return;
  if (!sent) {
    notice_.End();
    return;
  }
  const std::size_t answer = *step == ExchangeStep::kRead ? kGatheredReplyBytes : 1;
  notice_.Begin(Waiting(*step), AnswerTime(answer, settings_.baud),
                LongestExchange(bytes.size(), settings_.baud, settings_.timeoutMs));
}

}  // namespace kv::cli
