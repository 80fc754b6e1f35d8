// Who answered a class 2 data request: the secondary address in the fixed
// data header of its RSP_UD (EN 13757-3, CI 72), and the primary address in
// the frame's A field. Only a reply that is one intact frame and nothing
// else names a meter: bytes around it, or a frame that fails its checks, are
// what several meters answering at once make of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tools/scan/secondary_address.h"

namespace kv::scan {

enum class IdentityFault {
  kNone,
  kNoReply,   // nothing came
  kDamaged,   // not exactly one intact long frame
  kNoHeader,  // an intact frame, but no RSP_UD with the fixed data header
};

struct ReplyIdentity {
  SecondaryAddress address;
  std::uint8_t primary = 0;  // the A field
  // What else a meter's replies keep from one to the next: the frame's
  // length, and the fixed data header's status byte and signature. Only the
  // values and the access number change between readouts.
  std::uint8_t length = 0;  // the L field
  std::uint8_t status = 0;
  std::uint16_t signature = 0;
};

// Both replies came from one meter as far as their frames tell: everything
// but the values and the access number is the same. The AND of several
// meters' replies that happens to verify differs from each meter's own reply
// in its primary address or header unless the meters agree there.
bool SameMeterReply(const ReplyIdentity& a, const ReplyIdentity& b);

struct IdentityReading {
  IdentityFault fault = IdentityFault::kNoReply;
  std::optional<ReplyIdentity> identity;  // with kNone
};

IdentityReading ReadIdentity(std::span<const std::uint8_t> reply);

}  // namespace kv::scan
