// The serial line as a scan uses it: one request out, then everything that
// comes back within a listening time and for as long as bytes keep coming.
// The tool's line is the driver library's port (line_access_scan_line.h);
// tests and benchmarks put the same port on a virtual line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::scan {

struct LineReply {
  std::vector<std::uint8_t> bytes;
  bool lineErrors = false;  // the port saw a parity, framing or overrun error
};

class ScanLine {
 public:
  virtual ~ScanLine() = default;
  // None, with why in *failure, when the port failed; the scan cannot go on.
  virtual std::optional<LineReply> Exchange(std::span<const std::uint8_t> request,
                                            std::uint32_t listenMs, std::string* failure) = 0;
};

}  // namespace kv::scan
