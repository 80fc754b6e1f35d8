// The EN 13757-2 telegrams a scan sends: the selection by secondary address,
// the link reset, and the class 2 data request whose reply names the meter.
#pragma once

#include <cstdint>
#include <vector>

#include "mbus/link_layer.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

// The address of the meter selected by secondary address (FD).
inline constexpr std::uint8_t kSelectedMeter = kSelectedAddress;

// SND_UD to FD with CI 52 and the mask's eight bytes, as the driver selects
// a meter (68 0B 0B 68 43 FD 52 ...).
std::vector<std::uint8_t> SelectionTelegram(const SecondaryMask& mask);
// SND_NKE, the link reset: 10 40 A CS 16. To FD it deselects.
std::vector<std::uint8_t> ResetTelegram(std::uint8_t address);
// Which frame count bit a data request carries. The driver's request has it
// clear (10 5B A CS 16); the next one, with it set (10 7B A CS 16), asks a
// meter that keeps the frame count for a new frame, not the last one again.
enum class FrameCount { kFirst, kNext };

// REQ_UD2, the class 2 data request.
std::vector<std::uint8_t> DataRequestTelegram(std::uint8_t address,
                                              FrameCount count = FrameCount::kFirst);

}  // namespace kv::scan
