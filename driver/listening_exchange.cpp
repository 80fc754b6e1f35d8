// The exchange of a line scan. A scan asks who is there: nobody, one meter or
// several may answer, each within the response time the standard allows, so
// the exchange listens for the whole of that time instead of stopping at the
// first answer, and keeps listening while bytes still come. A copy of the
// request at the head of what came (a converter's local echo) is no answer:
// it is dropped, and takes none of the room kept for the answers.
#include <algorithm>

#include "driver/device_driver.h"
#include "driver/request_echo.h"
#include "driver/serial_exchanges.h"
#include "mbus/link_layer.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

// Bytes of one frame follow each other closely; a pause of three character
// times ends what the line carries.
constexpr std::uint64_t kQuietCharacters = 3;

class ListeningRule final : public CDeviceDriver::ReadRule {
 public:
  ListeningRule(CComPort& port, std::uint32_t listenMs, std::uint32_t capacity,
                std::span<const std::uint8_t> request)
      : listenMs_(listenMs),
        capacity_(capacity),
        request_(request),
        start_(GetTickCount()),
        lastByte_(start_) {
    const std::int32_t queried = port.QueryBaudRate();
    const std::uint32_t baud = queried > 0 ? static_cast<std::uint32_t>(queried) : kSlowestBaud;
    quietMs_ = std::max<std::uint32_t>(kReadWindowMs,
                                       LineTimeMs(kQuietCharacters * kBitsPerCharacter, baud));
    // A line that never falls quiet (noise, a trickle of bytes) still ends:
    // after the time the whole capacity takes at the line's rate, or at the
    // reads' own pace (a chunk a pause) where that is slower.
    const std::uint32_t readingMs = capacity_ / kChunkBytes * kPauseMs;
    limitMs_ =
        listenMs_ + std::max(LineTimeMs(std::uint64_t{capacity_} * kBitsPerCharacter, baud), readingMs) + quietMs_;
  }

  DWORD NextReadSize(const ExchangeBuffer& reply) override {
    return std::min<DWORD>(kChunkBytes, Room(reply) - static_cast<DWORD>(reply.size()));
  }

  bool Complete(ExchangeBuffer& reply, DWORD received) override {
    const DWORD now = GetTickCount();
    if (received > 0) lastByte_ = now;
    if (reply.size() >= Room(reply)) return true;
    const DWORD elapsed = now - start_;
    if (elapsed >= limitMs_) return true;
    return elapsed >= listenMs_ && static_cast<DWORD>(now - lastByte_) >= quietMs_;
  }

 private:
  // The capacity, and room for the echo in front of the answers while the
  // head still is, or may become, a copy of the request.
  std::uint32_t Room(const ExchangeBuffer& reply) const {
    const bool echo = FindEchoAtHead(reply, request_) != EchoAtHead::kNone;
    return capacity_ + (echo ? static_cast<std::uint32_t>(request_.size()) : 0);
  }

  std::uint32_t listenMs_;
  std::uint32_t capacity_;
  std::span<const std::uint8_t> request_;
  DWORD start_;     // when the request had left
  DWORD lastByte_;  // when the last read that brought bytes returned
  std::uint32_t quietMs_ = 0;
  std::uint32_t limitMs_ = 0;
};

}  // namespace

int CDeviceDriver::ExchangeListening(ExchangeBuffer& buffer, std::uint32_t listenMs,
                                     std::uint32_t capacity, std::uint32_t* lineErrors) {
  *lineErrors = 0;
  // Errors the port noted before this request are not this reply's.
  TakeLineErrors();
  const RequestCopy request(buffer);
  std::int32_t length = LengthOf(buffer);
  if (!SendRequest(buffer, length, true, kFixedSendTimeoutMs)) return 0;
  buffer.clear();
  ListeningRule rule(*port_, listenMs, std::max<std::uint32_t>(capacity, 1), request.bytes());
  const int gathered = GatherChunks(buffer, rule);
  *lineErrors = TakeLineErrors();
  if (FindEchoAtHead(buffer, request.bytes()) == EchoAtHead::kWhole) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(request.bytes().size()));
  }
  return gathered;
}

}  // namespace kv
