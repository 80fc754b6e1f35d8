// How long one exchange of the meter driver can take, worked out from the
// line settings, for the notice that `read` shows while a meter is silent.
// The driver's exchange (EN 13757-2 request, then the reply gathered) sends
// the request, polls the input queue once a pause for PollCycles(time-out)
// rounds, and then makes its bounded reads, each after a pause and ending a
// read window after it began when nothing comes (driver/serial_exchanges.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kv::cli {

// The longest the exchange of a request of `requestBytes` can block.
std::chrono::milliseconds LongestExchange(std::size_t requestBytes, std::int32_t baud,
                                          std::int32_t timeoutMs);

// How long a meter that answers takes to have sent `replyBytes`: the longest
// response time and the characters' line time (mbus/link_layer.h). An exchange still running after this (and at least
// 300 ms) is waiting for a meter that does not answer.
std::chrono::milliseconds AnswerTime(std::size_t replyBytes, std::int32_t baud);

}  // namespace kv::cli
