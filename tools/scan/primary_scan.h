// The primary scan: SND_NKE to every primary address from 0 to 250, and to
// each that answers, REQ_UD2, whose reply gives the meter's secondary address
// (made sure of as meter_identification.h says).
#pragma once

#include "tools/scan/meter_prober.h"
#include "tools/scan/scan_result.h"

namespace kv::scan {

// `observer` may be null.
ScanResult ScanPrimary(MeterProber& prober, ScanObserver* observer);

}  // namespace kv::scan
