#include "tools/scan/meter_identification.h"

namespace kv::scan {

SelectedReading IdentifySelected(MeterProber& prober, const SecondaryMask& mask) {
  const IdentityReading reading = prober.RequestData(kSelectedMeter);
  if (!reading.identity) {
    return {reading.fault == IdentityFault::kNoReply ? Selected::kNoData : Selected::kSeveral,
            std::nullopt};
  }
  const ReplyIdentity& named = *reading.identity;
  if (!mask.Matches(named.address)) return {Selected::kOutsideMask, named};
  if (mask.IsExact()) return {Selected::kOne, named};
  // A second reply under the mask, a new frame, that names it again: the
  // AND of several meters' frames seldom verifies twice in a row.
  const IdentityReading again = prober.RequestData(kSelectedMeter, FrameCount::kNext);
  if (!again.identity || again.identity->address != named.address) return {};
  if (prober.Select(SecondaryMask::Exactly(named.address)) != Answers::kOne) return {};
  const IdentityReading alone = prober.RequestData(kSelectedMeter);
  if (!alone.identity || !SameMeterReply(named, *alone.identity)) return {};
  return {Selected::kOne, alone.identity};
}

std::optional<ReplyIdentity> IdentifyAt(MeterProber& prober, std::uint8_t address,
                                        IdentityFault* fault) {
  const IdentityReading reading = prober.RequestData(address);
  *fault = reading.fault;
  if (!reading.identity) return std::nullopt;
  // A second reply, a new frame, that names the meter the first named.
  const IdentityReading again = prober.RequestData(address, FrameCount::kNext);
  if (!again.identity || again.identity->address != reading.identity->address) {
    *fault = IdentityFault::kDamaged;
    return std::nullopt;
  }
  return reading.identity;
}

}  // namespace kv::scan
