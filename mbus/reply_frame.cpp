#include "mbus/reply_frame.h"

#include "mbus/checksum.h"

namespace kv {

namespace {

// Offsets in a long frame.
constexpr std::size_t kCiOffset = 6;
constexpr std::size_t kIdentificationOffset = 7;
constexpr std::size_t kHeadBytes = 4;      // 68 L L 68
constexpr std::size_t kFrameOverhead = 6;  // the head, checksum and stop byte

// Position of the first 0x68 before the first zero byte, or the reply's size.
std::size_t FindTelegramStart(std::span<const std::uint8_t> reply) {
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == kLongFrameStart) return i;
    if (reply[i] == 0) break;
  }
  return reply.size();
}

std::uint32_t LoadLittleEndian32(std::span<const std::uint8_t> bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

ReplyFrame CheckReplyFrame(std::span<const std::uint8_t> reply, std::optional<std::uint32_t> selected) {
  ReplyFrame result;
  result.start = FindTelegramStart(reply);
  if (result.start == reply.size()) return result;

  const std::span<const std::uint8_t> frame = reply.subspan(result.start);
  // A head that has not fully arrived is a cut frame; one that has arrived
  // wrong is damaged, whatever follows it.
  if ((frame.size() >= 3 && frame[1] != frame[2]) || (frame.size() >= 4 && frame[3] != kLongFrameStart)) {
    result.fault = ReplyFault::kDamagedHeader;
    return result;
  }
  if (frame.size() < kHeadBytes || frame.size() < frame[1] + kFrameOverhead) {
    result.fault = ReplyFault::kCut;
    return result;
  }
  const std::size_t length = frame[1];
  if (Checksum8(frame.subspan(kHeadBytes, length)) != frame[kHeadBytes + length]) {
    result.fault = ReplyFault::kBadChecksum;
    return result;
  }
  if (frame[kHeadBytes + length + 1] != kFrameStop) {
    result.fault = ReplyFault::kBadStopByte;
    return result;
  }
  result.dataEnd = result.start + kHeadBytes + length;
  // C, A and CI open the data; the identification number follows CI 0x72.
  if (length > kCiOffset - kHeadBytes && frame[kCiOffset] == kCiFixedHeader &&
      length >= kIdentificationOffset + 4 - kHeadBytes) {
    result.identification = LoadLittleEndian32(frame.subspan(kIdentificationOffset, 4));
  }
  result.fault = selected && result.identification && *result.identification != *selected
                     ? ReplyFault::kOtherMeter
                     : ReplyFault::kNone;
  return result;
}

}  // namespace kv
