#include "tools/cli/read/exchange_timing.h"

#include <algorithm>

#include "tools/scan/response_wait.h"

namespace kv::cli {

namespace {

constexpr std::int64_t kBitsPerByte = 11;  // start, 8 data, parity, stop
constexpr std::int64_t kPollPauseMs = 10;
constexpr std::int64_t kReadCycles = 51;
constexpr std::int64_t kReadPauseMs = 10;
constexpr std::int64_t kReadIntervalMs = 30;
// EN 13757-2's longest response time, as the scan waits for it.
constexpr std::int64_t kAnswerDelayBits = scan::kLongestResponseBits;
constexpr std::int64_t kAnswerDelayMs = scan::kLongestResponseExtraMs;
constexpr std::int64_t kShortestNoticeWaitMs = 300;

std::int64_t BitTimeMs(std::int64_t bits, std::int32_t baud) {
  const std::int64_t rate = std::max<std::int32_t>(baud, 1);
  return (bits * 1000 + rate - 1) / rate;
}

}  // namespace

std::chrono::milliseconds LongestExchange(std::size_t requestBytes, std::int32_t baud,
                                          std::int32_t timeoutMs) {
  const std::int64_t send = BitTimeMs(static_cast<std::int64_t>(requestBytes) * kBitsPerByte, baud);
  const std::int64_t polls = (static_cast<std::uint32_t>(timeoutMs) / 10 + 1) * kPollPauseMs;
  const std::int64_t reads = kReadCycles * (kReadPauseMs + kReadIntervalMs);
  return std::chrono::milliseconds(send + polls + reads);
}

std::chrono::milliseconds AnswerTime(std::size_t replyBytes, std::int32_t baud) {
  const std::int64_t bits = kAnswerDelayBits + static_cast<std::int64_t>(replyBytes) * kBitsPerByte;
  return std::chrono::milliseconds(
      std::max(kShortestNoticeWaitMs, BitTimeMs(bits, baud) + kAnswerDelayMs));
}

}  // namespace kv::cli
