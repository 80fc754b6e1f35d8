// The scan's line over the driver library's own port: the line access
// interface of a driver object whose OpenDevice opened (or adopted) the
// port. The object may come from the library the tool loads or, in tests,
// from the driver linked into the test: the scan runs the same either way.
#pragma once

#include <vector>

#include "driver/line_access.h"
#include "tools/scan/scan_line.h"

namespace kv::scan {

class LineAccessScanLine final : public ScanLine {
 public:
  // `access` must outlive this line.
  explicit LineAccessScanLine(ILineAccess& access) : access_(access) {}

  std::optional<LineReply> Exchange(std::span<const std::uint8_t> request, std::uint32_t listenMs,
                                    std::string* failure) override;

 private:
  // Room for two of the longest frames: more than one meter may answer.
  static constexpr std::int32_t kCapacity = 2 * 261;

  ILineAccess& access_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kCapacity);
};

}  // namespace kv::scan
