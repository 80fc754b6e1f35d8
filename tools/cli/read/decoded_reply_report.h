// A poll report made by the tool's own decode side rather than the driver:
// a reply gathered over the line access, decoded into a fresh set of the
// driver's slots (DecodeTelegram) and turned into the registers a poll
// shows. `read --primary` reads so the meters the driver cannot address by
// secondary address (their number is shared, or they ignore selections).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/cli/read/meter_poll.h"

namespace kv::cli {

// Registers the reply holds are delivered; the others are "not in this
// meter's reply", or, when nothing decodes, carry `why` as their cause.
PollReport DecodedReplyReport(const std::vector<std::uint8_t>& reply, const std::string& why);

}  // namespace kv::cli
