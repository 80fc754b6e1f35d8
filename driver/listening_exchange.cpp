// The exchange of a line scan. A scan asks who is there: nobody, one meter or
// several may answer, each within the response time the standard allows, so
// the exchange listens for the whole of that time instead of stopping at the
// first answer, and keeps listening while bytes still come.
#include <algorithm>

#include "driver/device_driver.h"
#include "driver/serial_exchanges.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

constexpr std::uint64_t kBitsPerByte = 11;  // start, 8 data, parity, stop
// Bytes of one frame follow each other closely; a pause of three character
// times ends what the line carries.
constexpr std::uint64_t kQuietCharacters = 3;

std::uint32_t LineTimeMs(std::uint64_t bits, std::uint32_t baud) {
  return static_cast<std::uint32_t>((bits * 1000 + baud - 1) / baud);
}

class ListeningRule final : public CDeviceDriver::ReadRule {
 public:
  ListeningRule(CComPort& port, std::uint32_t listenMs, std::uint32_t capacity)
      : listenMs_(listenMs), capacity_(capacity), start_(GetTickCount()), lastByte_(start_) {
    const std::int32_t queried = port.QueryBaudRate();
    const std::uint32_t baud = queried > 0 ? static_cast<std::uint32_t>(queried) : kSlowestBaud;
    quietMs_ = std::max<std::uint32_t>(CComPort::kReadWindowMs,
                                       LineTimeMs(kQuietCharacters * kBitsPerByte, baud));
    // A line that never falls quiet (noise, a trickle of bytes) still ends:
    // after the time the whole capacity takes at the line's rate, or at the
    // reads' own pace (a chunk a pause) where that is slower.
    const std::uint32_t readingMs = capacity_ / kChunkBytes * kPauseMs;
    limitMs_ =
        listenMs_ + std::max(LineTimeMs(capacity_ * kBitsPerByte, baud), readingMs) + quietMs_;
  }

  DWORD NextReadSize(const ExchangeBuffer& reply) override {
    return std::min<DWORD>(kChunkBytes, capacity_ - static_cast<DWORD>(reply.size()));
  }

  bool Complete(ExchangeBuffer& reply, std::int32_t&, DWORD received) override {
    const DWORD now = GetTickCount();
    if (received > 0) lastByte_ = now;
    if (reply.size() >= capacity_) return true;
    const DWORD elapsed = now - start_;
    if (elapsed >= limitMs_) return true;
    return elapsed >= listenMs_ && static_cast<DWORD>(now - lastByte_) >= quietMs_;
  }

 private:
  std::uint32_t listenMs_;
  std::uint32_t capacity_;
  DWORD start_;     // when the request had left
  DWORD lastByte_;  // when the last read that brought bytes returned
  std::uint32_t quietMs_ = 0;
  std::uint32_t limitMs_ = 0;
};

}  // namespace

int CDeviceDriver::ExchangeListening(ExchangeBuffer& buffer, std::int32_t& length,
                                     std::uint32_t listenMs, std::uint32_t capacity,
                                     std::uint32_t* lineErrors) {
  *lineErrors = 0;
  DWORD errors = 0;
  // Errors the port noted before this request are not this reply's.
  if (noPort == 0 && port) ClearCommError(port->fileHandle, &errors, nullptr);
  if (!SendRequest(buffer, length, true, kFixedSendTimeoutMs)) return 0;
  buffer.clear();
  length = 0;
  ListeningRule rule(*port, listenMs, std::max<std::uint32_t>(capacity, 1));
  const int gathered = GatherChunks(buffer, length, rule);
  errors = 0;
  ClearCommError(port->fileHandle, &errors, nullptr);
  *lineErrors = errors;
  return gathered;
}

}  // namespace kv
