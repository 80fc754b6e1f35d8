// The exchange of the M-Bus read transaction. It ends a reply at the single
// acknowledgement byte, at 170 bytes, or after a fixed number of reads; a
// reply that opens with a long-frame head (68 L L 68) ends at the frame's
// announced end instead, within the frame's line time plus the read limit.
#include <algorithm>
#include <array>

#include "driver/serial_exchanges.h"
#include "mbus/mbus_driver.h"
#include "mbus/reply_frame.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

constexpr std::uint32_t kBitsPerByte = 11;  // start, 8 data, parity, stop

// The full length L + 6 of the long frame the reply begins with (68 L L 68),
// or 0 when it does not begin with one.
std::int32_t AnnouncedLongFrameLength(const ExchangeBuffer& reply, std::int32_t length) {
  if (length < 4 || reply[0] != kLongFrameStart || reply[3] != kLongFrameStart ||
      reply[1] != reply[2]) {
    return 0;
  }
  return static_cast<std::int32_t>(reply[1]) + 6;
}

}  // namespace

std::uint32_t CMBusDriver::LongFrameBudgetMs(std::int32_t frameBytes) {
  const std::int32_t queried = port->QueryBaudRate();
  const std::uint32_t baud = queried > 0 ? static_cast<std::uint32_t>(queried) : kSlowestBaud;
  const std::uint32_t bits = static_cast<std::uint32_t>(frameBytes) * kBitsPerByte;
  return (bits * 1000 + baud - 1) / baud + kBoundedReadLimitMs;
}

int CMBusDriver::ExchangeBounded(ExchangeBuffer& buffer, std::int32_t& length, std::int32_t*,
                                 std::int32_t*) {
  if (!SendRequest(buffer, length, false, kFixedSendTimeoutMs)) return 0;
  PollInputQueue(nullptr);  // on a silent line the reads below still run
  buffer.clear();
  length = 0;

  std::array<std::uint8_t, kChunkBytes> chunk;
  int reads = 0;
  int emptyReadsInARow = 0;
  std::int32_t announced = 0;  // the long frame's length, once its head is in
  DWORD headAt = 0;
  std::uint32_t budgetMs = 0;
  for (;;) {
    Sleep(kPauseMs);
    ++reads;
    // The last read of a long frame asks for its last bytes only, so that it
    // returns as they arrive and leaves whatever follows them on the line.
    const DWORD want = announced != 0
                           ? std::min<DWORD>(kChunkBytes, static_cast<DWORD>(announced - length))
                           : kChunkBytes;
    DWORD received = 0;
    if (port->Receive(chunk.data(), want, &received, nullptr, kReadForever) != 0) {
      if (received == 0) {
        status.SetCode(kStatusReadFailed);
        return 0;
      }
      break;  // what this failed read brought is dropped
    }
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + received);
    length += static_cast<std::int32_t>(received);
    emptyReadsInARow = received == 0 ? emptyReadsInARow + 1 : 0;

    // A lone byte is an acknowledgement, unless it opens a long frame (at
    // low rates the first read may hold the start byte alone).
    if (length == 1 && buffer[0] != kLongFrameStart) break;
    if (announced == 0) {
      announced = AnnouncedLongFrameLength(buffer, length);
      if (announced != 0) {
        headAt = GetTickCount();
        budgetMs = LongFrameBudgetMs(announced);
      }
    }
    if (announced != 0) {
      if (length >= announced) {
        // The first read may have brought bytes behind a short frame.
        buffer.resize(static_cast<std::size_t>(announced));
        length = announced;
        break;
      }
      // A frame that stops coming, or trickles in slower than its line
      // rate, is given up.
      if (emptyReadsInARow >= kBoundedReadCycles ||
          static_cast<DWORD>(GetTickCount() - headAt) >= budgetMs) {
        break;
      }
      continue;
    }
    if (length >= kBoundedReplyLimit || reads >= kBoundedReadCycles) break;
  }
  status.SetCode(kStatusOk);
  return 1;
}

}  // namespace kv
