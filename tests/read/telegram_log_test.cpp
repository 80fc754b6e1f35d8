// The log a driver object's telegram trace writes: transactions counted from
// each selection, their exchanges with the replies, the poll's data reply,
// and every telegram passed on to the listener first.
#include "tools/cli/read/telegram_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns copies of the label and the bytes, so a test can check them after the trace calls have
// returned. An empty step means the label belongs to no exchange.
struct Heard {
  std::string label;
  Bytes bytes;
  std::optional<ExchangeStep> step;
  bool sent;
};

class Listener final : public TelegramListener {
 public:
  void OnTelegram(const char* label, std::span<const std::uint8_t> bytes,
                  std::optional<ExchangeStep> step, bool sent) override {
    heard.push_back({label, {bytes.begin(), bytes.end()}, step, sent});
  }
  std::vector<Heard> heard;
};

// Goes through the static entry point, with the log as its context pointer. Empty bytes arrive as
// length 0, which stands for no reply.
void Trace(TelegramLog& log, const char* label, const Bytes& bytes) {
  TelegramLog::Sink(&log, label, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Just the heads of two long frames: the log sorts telegrams by label, so these need not be
// complete.
const Bytes kSelect = {0x68, 0x0B, 0x0B, 0x68};
const Bytes kList = {0x68, 0x05, 0x05, 0x68};
const Bytes kRead = {0x10, 0x5B, 0xFD, 0x58, 0x16};
const Bytes kReply = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16};

TEST(TelegramLog, KeepsTheExchangesOfTheLastTransaction) {
  Listener listener;
  TelegramLog log(&listener);
  Trace(log, "Select Send", kSelect);
  Trace(log, "Select Receive", {0xE5});
  Trace(log, "List Send", kList);
  Trace(log, "List Receive", {0xE5});
  Trace(log, "Read Send", kRead);
  Trace(log, "Read Receive", kReply);
  EXPECT_EQ(log.transactionCount(), 1u);
  // Six telegrams make three exchanges: a Send opens one and the matching Receive fills in its
  // reply.
  ASSERT_EQ(log.lastTransaction().exchanges.size(), 3u);
  EXPECT_EQ(log.lastTransaction().exchanges[1].step, ExchangeStep::kList);
  EXPECT_EQ(log.lastTransaction().exchanges[2].request, kRead);
  EXPECT_EQ(log.lastTransaction().exchanges[2].reply, kReply);
  EXPECT_EQ(log.pollReply(), kReply);

  // The next transaction starts afresh; one whose data request goes
  // unanswered keeps the poll's earlier reply.
  Trace(log, "Select Send", kSelect);
  Trace(log, "Select Receive", {0xE5});
  Trace(log, "Read Send", kRead);
  EXPECT_EQ(log.transactionCount(), 2u);
  ASSERT_EQ(log.lastTransaction().exchanges.size(), 2u);
  EXPECT_FALSE(log.lastTransaction().exchanges[1].reply) << "the exchange is still running";
  Trace(log, "Read Receive", {});
  // An empty reply is still a reply entry: it means the wait ended with nothing, while an unset
  // one means the exchange is open.
  EXPECT_EQ(log.lastTransaction().exchanges[1].reply, Bytes{});
  EXPECT_EQ(log.pollReply(), kReply);
  // Only the start of a poll forgets the data reply; the new selection above did not.
  log.StartPoll();
  EXPECT_FALSE(log.pollReply());

  // Six telegrams of the first transaction and four of the second; StartPoll adds none. Index 5 is
  // the first Read Receive.
  ASSERT_EQ(listener.heard.size(), 10u);
  EXPECT_EQ(listener.heard[0].label, "Select Send");
  EXPECT_EQ(listener.heard[0].step, ExchangeStep::kSelect);
  EXPECT_TRUE(listener.heard[0].sent);
  EXPECT_EQ(listener.heard[5].bytes, kReply);
  EXPECT_FALSE(listener.heard[5].sent);
}

TEST(TelegramLog, OtherLabelsReachTheListenerButNotTheTransaction) {
  Listener listener;
  TelegramLog log(&listener);
  Trace(log, "Wake Up", {0x55});
  // With no transaction open there is no exchange to complete, so the log must drop this reply
  // without touching an empty list.
  Trace(log, "Read Receive", kReply);  // no request before it
  EXPECT_EQ(log.transactionCount(), 0u);
  EXPECT_TRUE(log.lastTransaction().exchanges.empty());
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_FALSE(listener.heard[0].step);
  EXPECT_FALSE(ParseTraceLabel(nullptr));
  EXPECT_FALSE(ParseTraceLabel("read receive")) << "the driver's labels, exactly";
}

}  // namespace
}  // namespace kv::cli
