// The exchange of the M-Bus read transaction. It ends a reply at the single
// acknowledgement byte, at 170 bytes, or after a fixed number of reads, and
// collects a long frame that announces more than 170 bytes to its end.
#include <array>

#include "driver/serial_exchanges.h"
#include "mbus/mbus_driver.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

namespace {

// The full length L + 6 of the long frame the reply begins with (68 L L 68),
// or 0 when it does not begin with one.
std::int32_t AnnouncedLongFrameLength(const ExchangeBuffer& reply, std::int32_t length) {
  if (length < 4 || reply[0] != 0x68 || reply[3] != 0x68 || reply[1] != reply[2]) return 0;
  return static_cast<std::int32_t>(reply[1]) + 6;
}

}  // namespace

int CMBusDriver::ExchangeBounded(ExchangeBuffer& buffer, std::int32_t& length, std::int32_t*,
                                 std::int32_t*) {
  if (!SendRequest(buffer, length, false, kFixedSendTimeoutMs)) return 0;
  PollInputQueue(nullptr);  // on a silent line the reads below still run
  buffer.clear();
  length = 0;

  std::array<std::uint8_t, kChunkBytes> chunk;
  int reads = 0;
  int emptyReadsInARow = 0;
  for (;;) {
    Sleep(kPauseMs);
    ++reads;
    DWORD received = 0;
    if (port->Receive(chunk.data(), kChunkBytes, &received, nullptr, kReadForever) != 0) {
      if (received == 0) {
        status.SetCode(kStatusReadFailed);
        return 0;
      }
      break;  // what this failed read brought is dropped
    }
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + received);
    length += static_cast<std::int32_t>(received);
    emptyReadsInARow = received == 0 ? emptyReadsInARow + 1 : 0;

    if (length == 1) break;
    const std::int32_t announced = AnnouncedLongFrameLength(buffer, length);
    if (announced > kBoundedReplyLimit) {
      // A long frame longer than the limit: wait for its end, for as long
      // as the line keeps bringing bytes.
      if (length >= announced || emptyReadsInARow >= kBoundedReadCycles) break;
      continue;
    }
    if (length >= kBoundedReplyLimit || reads >= kBoundedReadCycles) break;
  }
  status.SetCode(kStatusOk);
  return 1;
}

}  // namespace kv
