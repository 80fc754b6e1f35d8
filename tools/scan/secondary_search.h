// The wildcard search of EN 13757-3 secondary addressing for every meter a
// mask selects. A mask nobody answers is left; one meter answering (one
// clean E5) is asked for its data, and the RSP_UD's fixed header names it;
// anything else means several answered, and the mask is split into masks
// that fix one more part of the address (mask_split.h), down to meters that
// share their identification number and differ only in medium, version or,
// when asked for, manufacturer.
//
// A reply only counts when it names an address the mask selects, and the
// meter is made sure of as meter_identification.h says: frames of several
// meters garbled into one that happens to pass its checks must not pass for
// one meter. After each meter found, SND_NKE to FD deselects it.
//
// Two shortcuts keep the probes down. When every part of a split but the
// last has gone unanswered, whoever answered the whole is in the last, which
// is then split without being asked. And a split into a field, which costs
// hundreds of probes or more, is made only when the mask answers as several
// a second time: a stray late answer or one damaged reply does not start it.
#pragma once

#include "tools/scan/meter_prober.h"
#include "tools/scan/scan_result.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

struct SearchOptions {
  // Meters that share number, medium and version are told apart by trying
  // every manufacturer code: 17 576 probes, about 1.6 hours at 2400 baud.
  // One meter whose data always fail their checks costs the same, since it
  // answers as several would. Without it, such an address is reported as
  // unresolved once medium and version are fixed.
  bool manufacturers = false;
};

// `observer` may be null.
ScanResult SearchSecondary(MeterProber& prober, const SecondaryMask& mask, ScanObserver* observer,
                           SearchOptions options = {});

}  // namespace kv::scan
