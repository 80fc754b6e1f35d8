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
// meters with one full address, a meter whose data fail their checks or
// whose answers come and go, or a branch of the search cut off.
struct Unresolved {
  std::string where;  // "12345678C42E0104", "primary address 7"
  std::string why;
  // What is known of it: the mask that answered (a secondary scan), the
  // primary address (a primary scan), the address a reply named when that
  // is not one the mask selects.
  std::optional<SecondaryMask> mask;
  std::optional<std::uint8_t> primary;
  std::optional<SecondaryAddress> named;
};

struct ScanResult {
  std::vector<FoundMeter> meters;  // in the order found
  std::vector<Unresolved> unresolved;
  TelegramCounts telegrams;
  // Why the line failed; the scan stopped there with what it had.
  std::optional<std::string> lineFailure;
  // Stopped when asked (Ctrl-C), with what it had.
  bool interrupted = false;
};

struct ScanProgress {
  std::uint64_t telegrams = 0;
  std::size_t metersFound = 0;
  // The probes known to be still due.
  std::uint64_t probesDue = 0;
  // More may come than are due (masks that turn out to hold several meters
  // are split): probesDue is then the least that is left.
  bool mayGrow = false;
};

class ScanObserver {
 public:
  virtual void OnProgress(const ScanProgress& progress) = 0;
  // A meter, made sure of, as soon as it is.
  virtual void OnMeterFound(const FoundMeter& meter) = 0;

 protected:
  ~ScanObserver() = default;
};

}  // namespace kv::scan
