/*
 * Builds each telegram with the link layer's frame functions and copies it into a byte vector, the
 * form MeterProber::Send takes.
 */
#include "tools/scan/scan_telegrams.h"

#include "mbus/link_layer.h"

namespace kv::scan {

std::vector<std::uint8_t> SelectionTelegram(const SecondaryMask& mask) {
  // Wildcards need no translation: WireBytes carries them as F digits and FF bytes.
  const auto frame = SelectTelegram(mask.WireBytes());
  return {frame.begin(), frame.end()};
}

std::vector<std::uint8_t> ResetTelegram(std::uint8_t address) {
  const auto frame = ShortFrame(kControlSndNke, address);
  return {frame.begin(), frame.end()};
}

std::vector<std::uint8_t> DataRequestTelegram(std::uint8_t address, FrameCount count) {
  const auto frame =
      ShortFrame(count == FrameCount::kNext ? kControlReqUd2 | kFrameCountBit : kControlReqUd2, address);
  return {frame.begin(), frame.end()};
}

}  // namespace kv::scan
