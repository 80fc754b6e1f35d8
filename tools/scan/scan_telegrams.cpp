/*
 * Builds complete frames as byte vectors and neither sends nor remembers anything. The short
 * frames share one helper; the selection is the one long frame.
 */
#include "tools/scan/scan_telegrams.h"

#include <span>

#include "mbus/checksum.h"

namespace kv::scan {

namespace {

constexpr std::uint8_t kShortStart = 0x10;
constexpr std::uint8_t kLongStart = 0x68;
constexpr std::uint8_t kStop = 0x16;
constexpr std::uint8_t kSndUd = 0x43;
constexpr std::uint8_t kSndNke = 0x40;
constexpr std::uint8_t kReqUd2 = 0x5B;
constexpr std::uint8_t kFrameCountBit = 0x20;
constexpr std::uint8_t kSelection = 0x52;

std::vector<std::uint8_t> ShortFrame(std::uint8_t control, std::uint8_t address) {
  // The sum is kept modulo 256: 5B + FD = 158 is sent as 58.
  return {kShortStart, control, address, static_cast<std::uint8_t>(control + address), kStop};
}

}  // namespace

std::vector<std::uint8_t> SelectionTelegram(const SecondaryMask& mask) {
  // 0x0B is 11: control, address and CI, then the eight mask bytes.
  std::vector<std::uint8_t> frame = {kLongStart, 0x0B,           0x0B,      kLongStart,
                                     kSndUd,     kSelectedMeter, kSelection};
  for (std::uint8_t byte : mask.WireBytes()) frame.push_back(byte);
  // Skips the four header bytes, which the checksum leaves out, and must run before the stop byte
  // is added.
  frame.push_back(Checksum8(std::span<const std::uint8_t>(frame).subspan(4)));
  frame.push_back(kStop);
  return frame;
}

std::vector<std::uint8_t> ResetTelegram(std::uint8_t address) {
  return ShortFrame(kSndNke, address);
}

std::vector<std::uint8_t> DataRequestTelegram(std::uint8_t address, FrameCount count) {
  return ShortFrame(count == FrameCount::kNext ? kReqUd2 | kFrameCountBit : kReqUd2, address);
}

}  // namespace kv::scan
