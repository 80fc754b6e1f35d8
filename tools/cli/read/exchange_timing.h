// How long one exchange of the meter driver can take, worked out from the
// line settings, for the notice that `read` shows while a meter is silent.
// The driver's exchange (EN 13757-2 request, then the reply gathered) sends
// the request, polls the input queue every 10 ms for (time-out / 10 + 1)
// rounds, and then reads 51 times, each read after a 10 ms pause and ending
// 30 ms after it began when nothing comes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kv::cli {

// The longest the exchange of a request of `requestBytes` can block.
std::chrono::milliseconds LongestExchange(std::size_t requestBytes, std::int32_t baud,
                                          std::int32_t timeoutMs);

// How long a meter that answers takes to have sent `replyBytes`: EN 13757-2
// lets it start up to 330 bit times and 50 ms after the request, and each
// byte is 11 bit times. An exchange still running after this (and at least
// 300 ms) is waiting for a meter that does not answer.
std::chrono::milliseconds AnswerTime(std::size_t replyBytes, std::int32_t baud);

}  // namespace kv::cli
