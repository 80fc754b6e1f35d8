/*
 * Estimates, from byte counts and baud rate, how long an exchange may block and when an answer
 * should have arrived.
 */
#include "tools/cli/read/exchange_timing.h"

#include <algorithm>

#include "driver/serial_exchanges.h"
#include "mbus/link_layer.h"

namespace kv::cli {

namespace {

constexpr std::int64_t kShortestNoticeWaitMs = 300;

std::int64_t BitTimeMs(std::uint64_t bits, std::int32_t baud) {
  // The floor of 1 avoids a zero rate and keeps a negative one from turning huge in the unsigned
  // cast.
  return LineTimeMs(bits, static_cast<std::uint32_t>(std::max<std::int32_t>(baud, 1)));
}

}  // namespace

std::chrono::milliseconds LongestExchange(std::size_t requestBytes, std::int32_t baud,
                                          std::int32_t timeoutMs) {
  const std::int64_t send = BitTimeMs(std::uint64_t{requestBytes} * kBitsPerCharacter, baud);
  // Widened to 64 bits before the product, so a long time-out cannot overflow it.
  const std::int64_t polls =
      std::int64_t{PollCycles(static_cast<std::uint32_t>(timeoutMs))} * kPauseMs;
  return std::chrono::milliseconds(send + polls + kBoundedReadLimitMs);
}

std::chrono::milliseconds AnswerTime(std::size_t replyBytes, std::int32_t baud) {
  const std::uint64_t bits = kLongestResponseBits + std::uint64_t{replyBytes} * kBitsPerCharacter;
  // A computed 180 ms is raised to 300.
  return std::chrono::milliseconds(
      std::max(kShortestNoticeWaitMs, BitTimeMs(bits, baud) + kLongestResponseExtraMs));
}

}  // namespace kv::cli
