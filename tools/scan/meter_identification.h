// Who the meters just selected or addressed are, from their replies to the
// class 2 data request. Meters that answer at once, their answers aligned
// on the line, are read as the bitwise AND of their frames; now and then
// that AND passes every check, and it names one meter: a meter that is not
// there, or the one of them whose address is the AND of theirs. A reply that
// names a meter is therefore taken only when a second one, a new frame,
// names it again (two coincidences in a row), and, for a wildcard mask, when
// the meter is then selected alone by the whole address its replies named
// and read once more: only when that reply of a meter answering alone
// matches the first in all but its values and access number
// (identity_reply.h) did the mask hold that one meter. Meters that answer in
// step AND into the same reply every time, so the second condition alone
// does not tell them apart; their primary addresses or headers do.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/scan/identity_reply.h"
#include "tools/scan/meter_prober.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

enum class Selected {
  kOne,          // one meter, named: `identity`
  kSeveral,      // several answered, or a reply failed its checks
  kNoData,       // acknowledged, then the data request went unanswered
  kOutsideMask,  // a clean reply named `identity`, an address the mask does not select
};

struct SelectedReading {
  Selected kind = Selected::kSeveral;
  std::optional<ReplyIdentity> identity;  // with kOne and kOutsideMask
};

// Who `mask` has just selected (one clean E5 answered it). For an exact mask
// a reply naming that address suffices: nothing narrower could tell meters
// apart.
SelectedReading IdentifySelected(MeterProber& prober, const SecondaryMask& mask);

// The one meter at primary address `address`, from two replies that name it.
std::optional<ReplyIdentity> IdentifyAt(MeterProber& prober, std::uint8_t address,
                                        IdentityFault* fault);

}  // namespace kv::scan
