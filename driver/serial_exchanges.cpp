// The write-then-read exchanges every serial driver is offered: send one
// request, optionally framed by RTS for RS-485 direction control, then gather
// the reply in short reads.
#include "driver/serial_exchanges.h"

#include <algorithm>
#include <array>

#include "driver/device_driver.h"
#include "serial/com_port.h"
#include "win32_api.h"

namespace kv {

void CDeviceDriver::Delay(std::uint32_t ms) {
  // A busy-wait: a sleep could oversleep the RS-485 turnaround by a whole
  // scheduler tick. The unsigned difference survives a wrap of the counter.
  const DWORD start = GetTickCount();
  while (static_cast<DWORD>(GetTickCount() - start) < ms) {
  }
}

std::uint32_t CDeviceDriver::ReplyTimeoutMs() const {
  return timeout_ < 0 ? kLongestReplyTimeoutMs : static_cast<std::uint32_t>(timeout_);
}

int CDeviceDriver::SendRequest(ExchangeBuffer& buffer, std::int32_t& length, bool purge,
                               std::uint32_t sendTimeoutMs) {
  if (noPort_ != 0 || !port_) {
    return Report(kStatusReadFailed);
  }
  if (purge) PurgeInput();
  const bool directionControl = rtsMode_ == 1 || rtsMode_ == 2;
  if (directionControl) port_->SetRts(true);
  // The send completes once the bytes have left the line, so RTS can drop
  // right after the hold without cutting the last byte.
  if (port_->Send(buffer.data(), static_cast<DWORD>(length), nullptr, nullptr, sendTimeoutMs) !=
      0) {
    buffer.clear();
    length = 0;
    return Report(kStatusWriteFailed);
  }
  if (directionControl) {
    Delay(kRtsHoldMs);
    port_->SetRts(false);
  }
  return 1;
}

void CDeviceDriver::PurgeInput() {
  if (noPort_ == 0 && port_) port_->Purge();
}

DWORD CDeviceDriver::TakeLineErrors() { return noPort_ == 0 && port_ ? port_->TakeLineErrors() : 0; }

bool CDeviceDriver::PollInputQueue(std::uint32_t* queued) {
  const std::uint32_t cycles = PollCycles(ReplyTimeoutMs());
  for (std::uint32_t i = 1; i <= cycles; ++i) {
    Sleep(kPauseMs);
    DWORD waiting = 0;
    // A port that cannot count its input (its device is gone) brings no
    // reply: polling on would only wait out the time-out.
    if (!port_->QueuedInput(waiting)) return false;
    if (waiting > 0) {
      if (queued != nullptr) *queued = waiting;
      return true;
    }
  }
  return false;
}

int CDeviceDriver::GatherChunks(ExchangeBuffer& buffer, ReadRule& rule) {
  std::array<std::uint8_t, kChunkBytes> chunk;
  for (;;) {
    Sleep(kPauseMs);
    const DWORD want = rule.NextReadSize(buffer);
    DWORD received = 0;
    if (port_->Receive(chunk.data(), want, &received, nullptr, kReadForever) != 0) {
      if (received > 0 && rule.FailedReadWithBytesEnds()) break;  // its bytes are dropped
      return Report(kStatusReadFailed);
    }
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + received);
    if (rule.Complete(buffer, received)) break;
  }
  return Report(kStatusOk);
}

namespace {

// The base exchanges' rule: chunks of 10 bytes (or, sized by the queue, no
// more than it holds) until a read brings nothing.
class UntilAnEmptyRead final : public CDeviceDriver::ReadRule {
 public:
  UntilAnEmptyRead(CComPort& port, bool sizeByQueue) : port_(port), sizeByQueue_(sizeByQueue) {}
  DWORD NextReadSize(const ExchangeBuffer&) override {
    return sizeByQueue_ ? std::min<DWORD>(port_.QueuedInput(), kChunkBytes) : kChunkBytes;
  }
  bool Complete(ExchangeBuffer&, DWORD received) override { return received == 0; }

 private:
  CComPort& port_;
  bool sizeByQueue_;
};

}  // namespace

int CDeviceDriver::ExchangeOnEvent(ExchangeBuffer& buffer, std::int32_t& length,
                                   std::int32_t* readTimeout, std::int32_t* writeTimeout) {
  const std::uint32_t sendTimeout =
      writeTimeout != nullptr ? static_cast<std::uint32_t>(*writeTimeout) : ReplyTimeoutMs();
  if (!SendRequest(buffer, length, false, sendTimeout)) return 0;
  const std::uint32_t waitTimeout =
      readTimeout != nullptr ? static_cast<std::uint32_t>(*readTimeout) : ReplyTimeoutMs();
  if (port_->AwaitEvent(nullptr, waitTimeout) != 0) {
    buffer.clear();
    length = 0;
    return Report(kStatusReadFailed);
  }
  const DWORD fired = port_->TakeEvents();
  buffer.clear();
  length = 0;
  if ((fired & EV_RXCHAR) == 0) {
    return Report(kStatusOk);
  }
  UntilAnEmptyRead rule(*port_, false);
  const int gathered = GatherChunks(buffer, rule);
  length = LengthOf(buffer);
  return gathered;
}

int CDeviceDriver::ExchangePolled(ExchangeBuffer& buffer, std::int32_t& length, std::int32_t*,
                                  std::int32_t*) {
  if (!SendRequest(buffer, length, true, kFixedSendTimeoutMs)) return 0;
  buffer.clear();
  length = 0;
  if (!PollInputQueue(nullptr)) {
    return Report(kStatusWriteFailed);
  }
  UntilAnEmptyRead rule(*port_, false);
  const int gathered = GatherChunks(buffer, rule);
  length = LengthOf(buffer);
  return gathered;
}

int CDeviceDriver::ExchangeSized(ExchangeBuffer& buffer, std::int32_t& length, std::int32_t*,
                                 std::int32_t*) {
  if (!SendRequest(buffer, length, true, kFixedSendTimeoutMs)) return 0;
  buffer.clear();
  length = 0;
  std::uint32_t queued = 0;
  if (!PollInputQueue(&queued)) {
    return Report(kStatusWriteFailed);
  }
  // First read: everything the queue announced, into a block of its size.
  {
    ExchangeBuffer block(queued + kChunkBytes);
    DWORD received = 0;
    if (port_->Receive(block.data(), queued, &received, nullptr, kReadForever) != 0) {
      return Report(kStatusReadFailed);
    }
    buffer.assign(block.begin(), block.begin() + received);
    length = LengthOf(buffer);
  }
  UntilAnEmptyRead rule(*port_, true);
  const int gathered = GatherChunks(buffer, rule);
  length = LengthOf(buffer);
  return gathered;
}

}  // namespace kv
