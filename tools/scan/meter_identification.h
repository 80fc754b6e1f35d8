// Who the meters just selected or addressed are, from their replies to the
// class 2 data request. Meters that answer at once, their answers aligned
// on the line, are read as the bitwise AND of their frames; now and then
// that AND passes every check, and it names one meter: a meter that is not
// there, or the one of them whose address is the AND of theirs. A reply that
// names a meter is therefore taken only when a second one, a new frame,
// names it again (two coincidences in a row: about one in 65 536), and, for
// a mask with wildcards, when that address then selects one meter alone.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/scan/identity_reply.h"
#include "tools/scan/meter_prober.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

// The one meter that `mask` has just selected (one clean E5 answered it);
// none when its replies show several, or nothing. For an exact mask a reply
// naming that address suffices: nothing narrower could tell meters apart.
std::optional<ReplyIdentity> IdentifySelected(MeterProber& prober, const SecondaryMask& mask);

// The one meter at primary address `address`, from two replies that name it.
std::optional<ReplyIdentity> IdentifyAt(MeterProber& prober, std::uint8_t address,
                                        IdentityFault* fault);

}  // namespace kv::scan
