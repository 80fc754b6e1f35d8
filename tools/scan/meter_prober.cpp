/*
 * Sends the scan's telegrams and sorts what comes back. Each public call builds its telegram and
 * passes it to Send with the counter it belongs to; Send repeats it while nothing answers, strips
 * the echo and keeps the counts. A failed line or a stop request is remembered in the object, and
 * from then on Send returns nothing without touching the line.
 */
#include "tools/scan/meter_prober.h"

#include <algorithm>

#include "tools/scan/scan_telegrams.h"

namespace kv::scan {

namespace {

// Silence, a failed line and a stop all come out as kNobody, so a caller that must tell them apart
// asks ended().
Answers AnswersOf(const std::optional<LineReply>& reply) {
  if (!reply || (reply->bytes.empty() && !reply->lineErrors)) return Answers::kNobody;
  // An E5 with line errors, or with any byte beside it, counts as several meters.
  if (reply->bytes.size() == 1 && reply->bytes[0] == kAcknowledgement && !reply->lineErrors) {
    return Answers::kOne;
  }
  return Answers::kSeveral;
}

}  // namespace

void MeterProber::DropEcho(const std::vector<std::uint8_t>& telegram, LineReply& reply) {
  if (reply.bytes.size() < telegram.size() ||
      !std::equal(telegram.begin(), telegram.end(), reply.bytes.begin())) {
    return;
  }
  reply.bytes.erase(reply.bytes.begin(),
                    reply.bytes.begin() + static_cast<std::ptrdiff_t>(telegram.size()));
  ++counts_.echoes;
}

std::optional<LineReply> MeterProber::Send(const std::vector<std::uint8_t>& telegram,
                                           std::uint64_t& counter) {
  std::optional<LineReply> reply;
  // With retries at 2 a silent telegram goes out three times. After an earlier failure or stop the
  // loop body never runs and the reply stays empty.
  for (unsigned attempt = 0; attempt <= settings_.retries && !ended(); ++attempt) {
    if (stop_ && stop_()) {
      interrupted_ = true;
      return std::nullopt;
    }
    // Counted before the exchange, so repeats count too, and so does a telegram whose exchange
    // fails.
    ++counter;
    std::string why;
    reply = line_.Exchange(telegram, settings_.listenMs, &why);
    if (!reply) {
      failure_ = why;
      if (onTelegram_) onTelegram_();
      return std::nullopt;
    }
    // The echo must go before the test for an answer: left in, it would pass for one and end the
    // repeats.
    DropEcho(telegram, *reply);
    const bool answered = !reply->bytes.empty() || reply->lineErrors;
    if (answered) ++counts_.answered;
    if (onTelegram_) onTelegram_();
    if (answered) break;
  }
  return reply;
}

Answers MeterProber::Select(const SecondaryMask& mask) {
  return AnswersOf(Send(SelectionTelegram(mask), counts_.selections));
}

Answers MeterProber::Write(const std::vector<std::uint8_t>& telegram) {
  return AnswersOf(Send(telegram, counts_.writes));
}

Answers MeterProber::Reset(std::uint8_t address) {
  return AnswersOf(Send(ResetTelegram(address), counts_.resets));
}

IdentityReading MeterProber::RequestData(std::uint8_t address, FrameCount count) {
  const std::optional<LineReply> reply =
      Send(DataRequestTelegram(address, count), counts_.dataRequests);
  if (!reply) return {};
  // Bytes read with line errors are not the bytes that were sent.
  if (reply->lineErrors) return {IdentityFault::kDamaged, std::nullopt};
  return ReadIdentity(reply->bytes);
}

}  // namespace kv::scan
