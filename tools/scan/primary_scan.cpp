/*
 * Walks the primary addresses in order and sorts each one that reacts into a named meter or an
 * unresolved entry with a reason. A reset finds out whether anything is there; only then is
 * IdentifyAt asked for the name. Progress is reported from the prober's telegram callback, which
 * reads the result while it is being filled. A failed line or a stop ends the walk, and the result
 * keeps what was found until then.
 */
#include "tools/scan/primary_scan.h"

#include <string>

#include "tools/scan/meter_identification.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::scan {

namespace {

std::string WhyUnnamed(Answers reset, IdentityFault fault) {
  // Both signs are needed for this firm wording: a garbled answer to the reset and damaged data.
  // Damaged data after a clean E5 gets the more careful text below.
  if (reset == Answers::kSeveral && fault == IdentityFault::kDamaged) {
    return "answers as several meters: several have this primary address";
  }
  switch (fault) {
    case IdentityFault::kNoReply:
      return "acknowledges, but sends no data: a meter whose answers come and go (--retries "
             "repeats an unanswered telegram), or one that keeps its data to itself";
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
  // All 251 probes, 0 to 250, are due at first.
  std::uint64_t due = kLastPrimaryAddress + 1;
  prober.SetOnTelegram([&] {
    if (observer != nullptr) {
      observer->OnProgress({prober.counts().total(), result.meters.size(), due});
    }
  });
  for (unsigned address = 0; address <= kLastPrimaryAddress && !prober.ended(); ++address) {
    const auto primary = static_cast<std::uint8_t>(address);
    // The probe about to go out no longer counts as due: 250 are left at address 0, none at
    // address 250.
    due = kLastPrimaryAddress - address;
    const Answers reset = prober.Reset(primary);
    if (reset == Answers::kNobody) continue;
    IdentityFault fault = IdentityFault::kNone;
    if (const auto identity = IdentifyAt(prober, primary, &fault)) {
      result.meters.push_back({identity->address, primary});
      // If the line failed or a stop came during identification, the address was not fully asked
      // and is not listed as unresolved.
      if (observer != nullptr) observer->OnMeterFound(result.meters.back());
    } else if (!prober.ended()) {
      Unresolved unresolved;
      unresolved.where = "primary address " + std::to_string(address);
      unresolved.why = WhyUnnamed(reset, fault);
      unresolved.primary = primary;
      result.unresolved.push_back(std::move(unresolved));
    }
  }
  // The callback holds references to this function's locals, and the prober lives on after the
  // return, so it must be removed here.
  prober.SetOnTelegram(nullptr);
  result.telegrams = prober.counts();
  if (prober.failed()) result.lineFailure = prober.failure();
  result.interrupted = prober.interrupted();
  return result;
}

}  // namespace kv::scan
