// The M-Bus read transaction (EN 13757-2 link layer): select the meter by its
// secondary address, send the global readout request once per driver object,
// then request class 2 data and hand back the RSP_UD reply.
#include <array>
#include <span>

#include "driver/serial_exchanges.h"
#include "mbus/identification_number.h"
#include "mbus/link_layer.h"
#include "meter/mbus_driver.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

constexpr std::int32_t kMinimumReply = 5;

// Every meter on the line answers the global readout request, and the
// exchange ends at the first acknowledgement; the others are all in once the
// request, the longest response time and one character (the last
// acknowledgement itself) have passed, with a margin for the timers and a USB
// adapter's input frames.
constexpr std::uint32_t kLateAnswerMarginMs = 10;

// From the start of sending the global readout request until the last
// acknowledgement of it has arrived, at the port's baud rate.
std::uint32_t AcknowledgementsSettleMs(CComPort& port) {
  const std::int32_t queried = port.QueryBaudRate();
  const std::uint32_t baud = queried > 0 ? static_cast<std::uint32_t>(queried) : kSlowestBaud;
  const std::uint32_t bits = static_cast<std::uint32_t>(kGlobalReadoutRequest.size()) * kBitsPerCharacter +
                             kLongestResponseBits + kBitsPerCharacter;
  return LineTimeMs(bits, baud) + kLongestResponseExtraMs + kLateAnswerMarginMs;
}

}  // namespace

int CMBusDriver::ReadTelegram(std::int32_t device, ExchangeBuffer& buffer) {
  // Only an eight-digit secondary address names one meter.
  if (device < 0 || device > kMaxSecondaryAddress) {
    return Report(kStatusReadFailed);
  }

  // Each step sends one telegram and succeeds on a reply of at least
  // minimumReply bytes; the acknowledgement byte itself is not examined.
  auto step = [&](std::span<const std::uint8_t> request, const char* sendLabel,
                  const char* receiveLabel, std::int32_t minimumReply) {
    buffer.assign(request.begin(), request.end());
    std::int32_t length = LengthOf(buffer);
    TraceFrame(sendLabel, buffer.data(), length);
    const int ok = ExchangeBounded(buffer, length, nullptr, nullptr);
    TraceFrame(receiveLabel, buffer.data(), length);
    if (ok && length >= minimumReply) return true;
    SetStatus(kStatusReadFailed);
    return false;
  };

  // Bytes still on their way from an earlier exchange (a meter answering
  // late) would pass for this meter's acknowledgement or data.
  PurgeInput();
  const auto select = SelectTelegram(SelectionOfIdentification(IdentificationNumber(device)));
  if (!step(select, "Select Send", "Select Receive", 1)) return 0;
  if (slots_.listPending == 1) {
    // Cleared before sending: a failed request is not repeated later.
    slots_.listPending = 0;
    const DWORD listSentFrom = GetTickCount();
    if (!step(kGlobalReadoutRequest, "List Send", "List Receive", 1)) return 0;
    // The other meters' acknowledgements are still on their way: the class 2
    // reply would begin with them.
    const std::uint32_t settle = AcknowledgementsSettleMs(*port());
    const DWORD elapsed = GetTickCount() - listSentFrom;
    if (elapsed < settle) Sleep(settle - elapsed);
    PurgeInput();
  }
  TakeLineErrors();  // those of the acknowledgements are not the reply's
  if (!step(kSelectedDataRequest, "Read Send", "Read Receive", kMinimumReply)) return 0;
  // A byte the port received broken, or lost, during the reply: what came
  // may read as a telegram that no meter sent (two meters answering at
  // once), so none of it is taken.
  if (TakeLineErrors() != 0) {
    return Report(kStatusReadFailed);
  }
  return 1;
}

}  // namespace kv
