// What a scan found on the line, and how it tells its progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/scan/meter_prober.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

struct FoundMeter {
  SecondaryAddress address;
  // The primary address it answers at: the one probed in a primary scan,
  // the A field of its reply in a secondary one (none when that is no
  // primary address, 251 and above).
  std::optional<std::uint8_t> primary;
};

// Something answered that the scan could not make out as one meter: several
// meters with one full address, or a meter whose data fail their checks.
struct Unresolved {
  std::string where;  // "123456782EC40104", "primary address 7"
  std::string why;
};

struct ScanResult {
  std::vector<FoundMeter> meters;  // in the order found
  std::vector<Unresolved> unresolved;
  TelegramCounts telegrams;
  // Why the line failed; the scan stopped there with what it had.
  std::optional<std::string> lineFailure;
};

struct ScanProgress {
  std::uint64_t telegrams = 0;
  std::size_t metersFound = 0;
  // The probes known to be still due; more come when masks turn out to hold
  // several meters.
  std::uint64_t probesDue = 0;
};

class ScanObserver {
 public:
  virtual void OnProgress(const ScanProgress& progress) = 0;

 protected:
  ~ScanObserver() = default;
};

}  // namespace kv::scan
