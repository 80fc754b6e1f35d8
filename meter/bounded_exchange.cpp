// The exchange of the M-Bus read transaction. It ends a reply at the single
// acknowledgement byte, at 170 bytes, or after a fixed number of reads; a
// reply that opens with a long-frame head (68 L L 68) ends at the frame's
// announced end instead, within the frame's line time plus the read limit.
// A copy of the request at the reply's head (a converter's local echo) is
// dropped first, and these rules apply to what follows it.
#include <algorithm>

#include "driver/request_echo.h"
#include "driver/serial_exchanges.h"
#include "meter/mbus_driver.h"
#include "mbus/reply_frame.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

// The full length L + 6 of the long frame the reply begins with (68 L L 68),
// or 0 when it does not begin with one.
std::int32_t AnnouncedLongFrameLength(const ExchangeBuffer& reply) {
  if (reply.size() < kHeadBytes || reply[0] != kLongFrameStart ||
      reply[3] != kLongFrameStart || reply[1] != reply[2]) {
    return 0;
  }
  return static_cast<std::int32_t>(reply[1] + kFrameOverhead);
}

class BoundedReadRule final : public CDeviceDriver::ReadRule {
 public:
  BoundedReadRule(CComPort& port, std::span<const std::uint8_t> request)
      : port_(port), request_(request) {}

  // The last read of a long frame asks for its last bytes only, so that it
  // returns as they arrive and leaves whatever follows them on the line.
  DWORD NextReadSize(const ExchangeBuffer& reply) override {
    if (announced_ == 0) return kChunkBytes;
    return std::min<DWORD>(kChunkBytes, static_cast<DWORD>(announced_) - static_cast<DWORD>(reply.size()));
  }

  bool Complete(ExchangeBuffer& reply, DWORD received) override {
    ++reads_;
    emptyReadsInARow_ = received == 0 ? emptyReadsInARow_ + 1 : 0;
    if (echoUndecided_) {
      switch (FindEchoAtHead(reply, request_)) {
        case EchoAtHead::kPartial:
          // An echo still coming is no answer yet.
          return reads_ >= kBoundedReadCycles;
        case EchoAtHead::kWhole:
          reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(request_.size()));
          break;
        case EchoAtHead::kNone:
          break;
      }
      echoUndecided_ = false;
      if (reply.empty()) return reads_ >= kBoundedReadCycles;
    }
    // A lone byte is an acknowledgement, unless it opens a long frame (at
    // low rates the first read may hold the start byte alone).
    const std::int32_t length = LengthOf(reply);
    if (length == 1 && reply[0] != kLongFrameStart) return true;
    if (announced_ == 0) {
      announced_ = AnnouncedLongFrameLength(reply);
      if (announced_ != 0) {
        headAt_ = GetTickCount();
        budgetMs_ = LongFrameBudgetMs();
      }
    }
    if (announced_ == 0) return length >= kBoundedReplyLimit || reads_ >= kBoundedReadCycles;
    if (length >= announced_) {
      // The first read may have brought bytes behind a short frame.
      reply.resize(static_cast<std::size_t>(announced_));
      return true;
    }
    // A frame that stops coming, or trickles in slower than its line rate,
    // is given up.
    return emptyReadsInARow_ >= kBoundedReadCycles || static_cast<DWORD>(GetTickCount() - headAt_) >= budgetMs_;
  }

  // What a read that fails after bringing bytes has gathered is the reply.
  bool FailedReadWithBytesEnds() const override { return true; }

 private:
  // How long the announced frame may take once its head is in: its line
  // time at the port's baud rate plus the read limit.
  std::uint32_t LongFrameBudgetMs() {
    const std::int32_t queried = port_.QueryBaudRate();
    const std::uint32_t baud = queried > 0 ? static_cast<std::uint32_t>(queried) : kSlowestBaud;
    return LineTimeMs(static_cast<std::uint64_t>(announced_) * kBitsPerCharacter, baud) + kBoundedReadLimitMs;
  }

  CComPort& port_;
  std::span<const std::uint8_t> request_;
  bool echoUndecided_ = true;  // the reply's head may still turn out to be the request
  int reads_ = 0;
  int emptyReadsInARow_ = 0;
  std::int32_t announced_ = 0;  // the long frame's length, once its head is in
  DWORD headAt_ = 0;
  std::uint32_t budgetMs_ = 0;
};

}  // namespace

int CMBusDriver::ExchangeBounded(ExchangeBuffer& buffer, std::int32_t& length, std::int32_t*,
                                 std::int32_t*) {
  const RequestCopy request(
      std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(std::max(length, 0))));
  if (!SendRequest(buffer, length, false, kFixedSendTimeoutMs)) return 0;
  (void)PollInputQueue(nullptr);  // on a silent line the reads below still run
  buffer.clear();
  length = 0;
  BoundedReadRule rule(*port(), request.bytes());
  const int gathered = GatherChunks(buffer, rule);
  length = LengthOf(buffer);
  return gathered;
}

}  // namespace kv
