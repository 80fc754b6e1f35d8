/*
 * Takes a meter's identity out of a raw reply. The fault is set ahead of each group of checks, so
 * an early return reports the stage that failed, and the identity is filled in only after all have
 * passed.
 */
#include "tools/scan/identity_reply.h"

#include "mbus/reply_frame.h"

namespace kv::scan {

IdentityReading ReadIdentity(std::span<const std::uint8_t> reply) {
  IdentityReading reading;
  if (reply.empty()) return reading;
  reading.fault = IdentityFault::kDamaged;
  const ReplyFrame frame = CheckReplyFrame(reply);
  // The checksum and stop byte follow the data.
  if (IsDamagedFrame(frame.fault) || frame.start != 0 || frame.dataEnd + 2 != reply.size()) {
    return reading;
  }
  reading.fault = IdentityFault::kNoHeader;
  // The flag bits are masked out before comparing, so a reply matches whichever of them are set.
  if ((reply[kControlOffset] & ~kControlRspUdFlags) != kControlRspUd || !frame.identification ||
      frame.dataEnd < kHeaderOffset + kFixedHeaderBytes) {
    return reading;
  }
  // The fixed-size subspan needs these bytes to exist, which the dataEnd test above ensures.
  const FixedDataHeader header = ReadFixedDataHeader(reply.subspan<kHeaderOffset, kFixedHeaderBytes>());
  ReplyIdentity identity;
  identity.address.identification = header.identification;
  identity.address.manufacturer = header.manufacturer;
  identity.address.version = header.version;
  identity.address.medium = header.medium;
  identity.primary = reply[kAddressOffset];
  identity.length = reply[1];  // the L field
  identity.status = header.rest.status;
  identity.signature = header.rest.signature;
  reading.fault = IdentityFault::kNone;
  reading.identity = identity;
  return reading;
}

// Equality needs the same status and signature too, not just the same meter address.
bool SameMeterReply(const ReplyIdentity& a, const ReplyIdentity& b) {
  return a.address == b.address && a.primary == b.primary && a.length == b.length &&
         a.status == b.status && a.signature == b.signature;
}

}  // namespace kv::scan
