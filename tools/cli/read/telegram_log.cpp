/*
 * Turns the driver's trace calls into pairs of request and reply. Each call enters through Sink,
 * which finds the log behind the context pointer, and Record sorts it by label: a request opens an
 * exchange, a reply completes the one opened last. A selection request empties the list first, so
 * the log holds one transaction at a time.
 */
#include "tools/cli/read/telegram_log.h"

#include <cstring>

namespace kv::cli {

std::optional<TraceLabel> ParseTraceLabel(const char* label) {
  if (label == nullptr) return std::nullopt;
  struct Known {
    const char* label;
    TraceLabel parsed;
  };
  static constexpr Known kKnown[] = {
      {"Select Send", {ExchangeStep::kSelect, true}},
      {"Select Receive", {ExchangeStep::kSelect, false}},
      {"List Send", {ExchangeStep::kList, true}},
      {"List Receive", {ExchangeStep::kList, false}},
      {"Read Send", {ExchangeStep::kRead, true}},
      {"Read Receive", {ExchangeStep::kRead, false}},
  };
  for (const Known& known : kKnown) {
    if (std::strcmp(label, known.label) == 0) return known.parsed;
  }
  return std::nullopt;
}

void TelegramLog::Sink(void* context, const char* label, const std::uint8_t* bytes,
                       std::int32_t count) {
  // A null pointer or a count of zero or less gives an empty span; cast directly, a count of -1
  // would become a huge size.
  const std::size_t size = bytes != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0;
  static_cast<TelegramLog*>(context)->Record(label, std::span<const std::uint8_t>(bytes, size));
}

void TelegramLog::Record(const char* label, std::span<const std::uint8_t> bytes) {
  const std::optional<TraceLabel> parsed = ParseTraceLabel(label);
  if (listener_ != nullptr) {
    listener_->OnTelegram(label, bytes, parsed ? std::optional(parsed->step) : std::nullopt,
                          parsed && parsed->sent);
  }
  if (!parsed) return;
  if (parsed->sent) {
    if (parsed->step == ExchangeStep::kSelect) {
      ++transactions_;
      last_.exchanges.clear();
    }
    last_.exchanges.push_back({parsed->step, {bytes.begin(), bytes.end()}, std::nullopt});
    return;
  }
  // A reply of another step than the last request's, or a second reply to the same request, leaves
  // the exchange as it is.
  if (!last_.exchanges.empty() && last_.exchanges.back().step == parsed->step &&
      !last_.exchanges.back().reply) {
    last_.exchanges.back().reply.emplace(bytes.begin(), bytes.end());
  }
  // Held apart from last_, so that a later selection does not wipe it; an empty reply leaves the
  // earlier one standing.
  if (parsed->step == ExchangeStep::kRead && !bytes.empty()) {
    pollReply_.emplace(bytes.begin(), bytes.end());
  }
}

}  // namespace kv::cli
