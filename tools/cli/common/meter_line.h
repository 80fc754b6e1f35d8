// The line the commissioning commands (`set-address`, `set-baud`) talk to one
// meter on: the driver library loaded as `scan` loads it, a driver object's
// OpenDevice opening the port, and every telegram through that object's line
// access, so the library's own port and platform layer carry them (local
// echo dropped, line errors reported) and --port takes what `read` and
// `scan` take.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "driver/line_access.h"
#include "tools/cli/common/driver_library.h"
#include "tools/cli/common/line_options.h"
#include "tools/cli/common/opened_device.h"
#include "tools/scan/line_access_scan_line.h"

namespace kv::cli {

struct LineOpenFailure {
  bool badArguments = false;  // the options were refused, not the line
  std::string why;
};

class MeterLine {
 public:
  // Opens `options.port` (which must be named) with the options' settings.
  // Null, with why in *failure, when that cannot be done; `use` ends the
  // sentence of a library without line access ("... offers no line access
  // to talk to meters with").
  static std::unique_ptr<MeterLine> Open(const LineOptions& options, LineOpenFailure* failure,
                                         const char* use = "to talk to meters with");
  MeterLine(const MeterLine&) = delete;
  MeterLine& operator=(const MeterLine&) = delete;

  scan::ScanLine& line() { return *scanLine_; }
  const LineOptions& options() const { return options_; }
  // Closes the port and opens it again at `baud`, the other settings kept.
  // False with why in *error when it will not open; the line is closed then.
  bool Reopen(std::int32_t baud, std::string* error);

 private:
  using LineAccessPointer = std::unique_ptr<ILineAccess, ReleaseInterface>;
  MeterLine() = default;

  LineOptions options_;
  PortConfig config_{};
  // Gone in the reverse order: the line, the device, the access, the library.
  std::unique_ptr<DriverLibrary> library_;
  LineAccessPointer access_;
  std::optional<OpenedDevice> device_;
  std::optional<scan::LineAccessScanLine> scanLine_;
};

}  // namespace kv::cli
