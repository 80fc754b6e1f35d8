// The wildcard search of EN 13757-3 secondary addressing for every meter a
// mask selects. A mask nobody answers is left; one meter answering (one
// clean E5) is asked for its data, and the RSP_UD's fixed header names it;
// anything else means several answered, and the mask is split into masks
// that fix one more part of the address (mask_split.h), down to meters that
// share their identification number and differ only in manufacturer, medium
// or version.
//
// A reply only counts when it names an address the mask selects, and the
// meter is made sure of as meter_identification.h says: frames of several
// meters garbled into one that happens to pass its checks must not pass for
// one meter. After each meter found, SND_NKE to FD deselects it.
//
// Two shortcuts keep the probes down. When every part of a split but the
// last has gone unanswered, whoever answered the whole is in the last, which
// is then split without being asked. And a split into a byte field, which
// costs 255 probes, is made only when the mask answers as several a second
// time: a stray late answer or one damaged reply does not start it.
//
// The search ends on any line:
//  - a mask whose clean reply names an address it does not select is cut
//    off: the meter acknowledged a selection that is not its own; when the
//    same meter does it a second time it acknowledges every selection, and
//    no other meter can be told apart beside it: the search stops there;
//  - a mask acknowledged by one meter whose data request then goes
//    unanswered is given up as a meter whose answers come and go;
//  - a branch of the search (a split mask) may send kBudgetPerOpenDigit
//    telegrams per open digit of the identification number, and
//    kBudgetPerOpenByteDigit per open hex digit of the other fields, without
//    a meter found or an address given up in it; past that it is cut off.
//    Nothing a line of meters answers needs more (a digit costs at most its
//    ten probes and their data requests on the way down and back, a byte its
//    255): only a line that answers every mask does;
//  - after kMostUnresolved addresses given up, the search stops: a line of
//    meters has no such number of them.
// Every branch cut off and every address given up is in the result's
// unresolved list, with why.
#pragma once

#include <cstdint>

#include "tools/scan/meter_prober.h"
#include "tools/scan/scan_result.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

inline constexpr std::uint64_t kBudgetPerOpenDigit = 26;
inline constexpr std::uint64_t kBudgetPerOpenByteDigit = 258;
inline constexpr std::size_t kMostUnresolved = 16;

// The telegrams a branch of `mask` may send without a meter found in it.
std::uint64_t BranchBudget(const SecondaryMask& mask);

// `observer` may be null.
ScanResult SearchSecondary(MeterProber& prober, const SecondaryMask& mask, ScanObserver* observer);

}  // namespace kv::scan
