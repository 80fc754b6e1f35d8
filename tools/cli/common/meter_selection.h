// One meter picked out by its identification number for a command that
// changes it: selected by secondary address (the identification number, any
// manufacturer, version and medium) and read once, so that its reply's
// header shows that the meter selected is the one meant and its A field
// tells its primary address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/scan/identity_reply.h"
#include "tools/scan/meter_prober.h"

namespace kv::cli {

struct Selection {
  std::optional<scan::ReplyIdentity> identity;  // the selected meter's reply
  // Without one, why: the line failed, nobody or several answered the
  // selection, the data request went unanswered, or the reply names another
  // meter.
  std::string why;
  bool unacknowledged = false;  // nothing answered the selection
};

// `where` says at which rate it was tried, for the message: "at 2400 baud".
Selection SelectAndRead(scan::MeterProber& prober, std::uint32_t identification,
                        const std::string& where);

// Said of a meter that did not acknowledge its first selection.
inline constexpr const char* kSilentMeterHint =
    ": no meter with that identification number answers at these line settings";

// The reply's header names the meter with this identification number (as
// the command line gives it: 12345678 decimal, where the header has BCD).
bool NamesMeter(const scan::ReplyIdentity& reply, std::uint32_t identification);

// What a reply to REQ_UD2 that named no meter was, in words: "no answer",
// "a damaged reply (...)".
std::string ReadingFaultText(scan::IdentityFault fault);

}  // namespace kv::cli
