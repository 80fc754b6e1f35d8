#include "tools/scan/primary_scan.h"

#include <string>

#include "tools/scan/scan_telegrams.h"

namespace kv::scan {

namespace {

std::string WhyUnnamed(Answers reset, IdentityFault fault) {
  if (reset == Answers::kSeveral && fault == IdentityFault::kDamaged) {
    return "answers as several meters: several have this primary address";
  }
  switch (fault) {
    case IdentityFault::kNoReply:
      return "acknowledges, but sends no data";
    case IdentityFault::kDamaged:
      return "its data fail their checks: several meters have this primary address, or one "
             "sends damaged data";
    case IdentityFault::kNoHeader:
      return "its data carry no secondary address";
    case IdentityFault::kNone:
      break;
  }
  return "";
}

}  // namespace

ScanResult ScanPrimary(MeterProber& prober, ScanObserver* observer) {
  ScanResult result;
  for (unsigned address = 0; address <= kLastPrimaryAddress && !prober.failed(); ++address) {
    const auto primary = static_cast<std::uint8_t>(address);
    const std::uint64_t due = kLastPrimaryAddress - address;
    auto report = [&] {
      if (observer != nullptr) {
        observer->OnProgress({prober.counts().total(), result.meters.size(), due});
      }
    };
    const Answers reset = prober.Reset(primary);
    report();
    if (reset == Answers::kNobody) continue;
    const IdentityReading reading = prober.RequestData(primary);
    if (reading.identity) {
      result.meters.push_back({reading.identity->address, primary});
    } else if (!prober.failed()) {
      result.unresolved.push_back(
          {"primary address " + std::to_string(address), WhyUnnamed(reset, reading.fault)});
    }
    report();
  }
  result.telegrams = prober.counts();
  if (prober.failed()) result.lineFailure = prober.failure();
  return result;
}

}  // namespace kv::scan
