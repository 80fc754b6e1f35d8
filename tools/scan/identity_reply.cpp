#include "tools/scan/identity_reply.h"

#include "mbus/reply_frame.h"

namespace kv::scan {

namespace {

constexpr std::size_t kControlOffset = 4;
constexpr std::size_t kAddressOffset = 5;
constexpr std::size_t kManufacturerOffset = 11;
constexpr std::size_t kVersionOffset = 13;
constexpr std::size_t kMediumOffset = 14;
constexpr std::size_t kLengthOffset = 1;
constexpr std::size_t kStatusOffset = 16;
constexpr std::size_t kSignatureOffset = 17;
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
      frame.dataEnd <= kSignatureOffset + 1) {
    return reading;
  }
  ReplyIdentity identity;
  identity.address.identification = *frame.identification;
  identity.address.manufacturer =
      static_cast<std::uint16_t>(reply[kManufacturerOffset] | reply[kManufacturerOffset + 1] << 8);
  identity.address.version = reply[kVersionOffset];
  identity.address.medium = reply[kMediumOffset];
  identity.primary = reply[kAddressOffset];
  identity.length = reply[kLengthOffset];
  identity.status = reply[kStatusOffset];
  identity.signature =
      static_cast<std::uint16_t>(reply[kSignatureOffset] | reply[kSignatureOffset + 1] << 8);
  reading.fault = IdentityFault::kNone;
  reading.identity = identity;
  return reading;
}

bool SameMeterReply(const ReplyIdentity& a, const ReplyIdentity& b) {
  return a.address == b.address && a.primary == b.primary && a.length == b.length &&
         a.status == b.status && a.signature == b.signature;
}

}  // namespace kv::scan
