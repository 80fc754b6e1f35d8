// The further telegrams of a multi-telegram readout (EN 13757-3: a reply
// whose last record is DIF 1F says more records follow). The driver's own
// transaction is one telegram, its REQ_UD2 always with the FCB clear; the
// tool asks for the next ones itself over the driver object's line access
// while the meter is still selected, toggling the FCB for each (7B, 5B,
// ...), up to a limit. These telegrams never reach the driver's slots.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/scan/scan_line.h"

namespace kv::cli {

// The telegrams of one readout, the driver's first included.
inline constexpr int kMaxReadoutTelegrams = 16;

// REQ_UD2 to the selected meter (address FD) with the FCB set or clear.
std::vector<std::uint8_t> SelectedReqUd2(bool fcb);

struct FurtherTelegrams {
  std::vector<std::vector<std::uint8_t>> replies;  // telegrams 2, 3, ...
  bool complete = true;  // the last telegram ended the readout
  std::string stop;      // why not, when not: "the limit of 16 telegrams", ...
};

// Called for each request sent and reply gathered, for the trace.
using FurtherTrace = std::function<void(bool sent, std::span<const std::uint8_t> bytes)>;

// Asks for telegram 2 onward while the last one says more follow. Nothing
// is sent when `first` ends the readout.
FurtherTelegrams ReadFurtherTelegrams(scan::ScanLine& line, std::span<const std::uint8_t> first,
                                      std::uint32_t listenMs, const FurtherTrace& trace);

}  // namespace kv::cli
