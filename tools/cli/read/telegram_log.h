// What one driver object sent and received, as its telegram trace
// (IFrameTrace) shows it: the exchanges of its last M-Bus transaction, how
// many transactions it has run, and the last reply to a class 2 data request
// of the current poll. The driver calls the sink on the caller's thread
// inside ReadRegister, so the tool sees each telegram as it happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kv::cli {

// The three exchanges of a transaction (EN 13757-2): the selection by
// secondary address (SND_UD to FD), the global readout request (SND_UD to
// FE, once per object) and the class 2 data request (REQ_UD2).
enum class ExchangeStep : std::uint8_t { kSelect, kList, kRead };

struct Exchange {
  ExchangeStep step = ExchangeStep::kSelect;
  std::vector<std::uint8_t> request;
  // What the exchange gathered; none while it runs.
  std::optional<std::vector<std::uint8_t>> reply;
};

// The exchanges of one transaction in the order they were made.
struct Transaction {
  std::vector<Exchange> exchanges;
};

// Told of every telegram as it is traced, before the log holds it.
class TelegramListener {
 public:
  virtual void OnTelegram(const char* label, std::span<const std::uint8_t> bytes,
                          std::optional<ExchangeStep> step, bool sent) = 0;

 protected:
  ~TelegramListener() = default;
};

class TelegramLog {
 public:
  explicit TelegramLog(TelegramListener* listener = nullptr) : listener_(listener) {}

  // The sink to hand to IFrameTrace::SetTraceSink, with this log as context.
  static void Sink(void* context, const char* label, const std::uint8_t* bytes, std::int32_t count);
  void Record(const char* label, std::span<const std::uint8_t> bytes);

  // Transactions begun so far: a selection starts each.
  std::uint64_t transactionCount() const { return transactions_; }
  const Transaction& lastTransaction() const { return last_; }

  // Forgets the poll's reply; called as a poll of the meter begins.
  void StartPoll() { pollReply_.reset(); }
  // The last reply to a class 2 data request of this poll that held bytes.
  const std::optional<std::vector<std::uint8_t>>& pollReply() const { return pollReply_; }

 private:
  TelegramListener* listener_;
  std::uint64_t transactions_ = 0;
  Transaction last_;
  std::optional<std::vector<std::uint8_t>> pollReply_;
};

// The step and direction a trace label names ("Read Receive": kRead, not
// sent); none for a label the transaction does not use.
struct TraceLabel {
  ExchangeStep step;
  bool sent;
};
std::optional<TraceLabel> ParseTraceLabel(const char* label);

}  // namespace kv::cli
