#include "tools/scan/identity_reply.h"

#include "mbus/reply_frame.h"

namespace kv::scan {

namespace {

constexpr std::size_t kControlOffset = 4;
constexpr std::size_t kAddressOffset = 5;
constexpr std::size_t kManufacturerOffset = 11;
constexpr std::size_t kVersionOffset = 13;
constexpr std::size_t kMediumOffset = 14;
// C field of an RSP_UD with the access-demand and data-flow bits masked off.
constexpr std::uint8_t kRspUd = 0x08;
constexpr std::uint8_t kRspUdMask = 0xCF;
constexpr std::size_t kFrameTail = 2;  // checksum, stop byte

}  // namespace

IdentityReading ReadIdentity(std::span<const std::uint8_t> reply) {
  IdentityReading reading;
  if (reply.empty()) return reading;
  reading.fault = IdentityFault::kDamaged;
  const ReplyFrame frame = CheckReplyFrame(reply);
  if (IsDamagedFrame(frame.fault) || frame.start != 0 ||
      frame.dataEnd + kFrameTail != reply.size()) {
    return reading;
  }
  reading.fault = IdentityFault::kNoHeader;
  if ((reply[kControlOffset] & kRspUdMask) != kRspUd || !frame.identification ||
      frame.dataEnd <= kMediumOffset) {
    return reading;
  }
  ReplyIdentity identity;
  identity.address.identification = *frame.identification;
  identity.address.manufacturer =
      static_cast<std::uint16_t>(reply[kManufacturerOffset] | reply[kManufacturerOffset + 1] << 8);
  identity.address.version = reply[kVersionOffset];
  identity.address.medium = reply[kMediumOffset];
  identity.primary = reply[kAddressOffset];
  reading.fault = IdentityFault::kNone;
  reading.identity = identity;
  return reading;
}

}  // namespace kv::scan
