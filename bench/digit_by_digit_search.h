// The plain digit-by-digit secondary search that libmbus's scan uses, built
// here from its description for the scan benchmark to hold our search
// against: the digits 0 to 9 in each position of the identification number,
// the most significant first, and every mask that collides searched one
// position deeper; a mask one meter answers is confirmed with REQ_UD2. It has
// no probe of the whole mask, no shortcut and no widening past the eight
// digits.
#pragma once

#include "tools/scan/meter_prober.h"
#include "tools/scan/scan_result.h"

namespace kv::bench {

// How a meter found is made sure of.
enum class Confirmation {
  // As our scan does (meter_identification.h), and SND_NKE deselects it.
  kAsOurScan,
  // As libmbus does: one reply alone.
  kReplyOnly,
};

scan::ScanResult SearchDigitByDigit(scan::MeterProber& prober, Confirmation confirmation);

}  // namespace kv::bench
