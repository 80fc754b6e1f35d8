/*
 * Confirms a meter's identity by asking for its data twice and comparing the addresses. A selected
 * meter must also match the mask and, if that had wildcards, answer alone to its full address. A
 * primary address has no such last step.
 */
#include "tools/scan/meter_identification.h"

namespace kv::scan {

namespace {

// A second reply, a new frame, that names the meter the first named.
bool NamedAgain(MeterProber& prober, std::uint8_t address, const ReplyIdentity& first) {
  const IdentityReading again = prober.RequestData(address, FrameCount::kNext);
  return again.identity && again.identity->address == first.address;
}

}  // namespace

std::optional<ReplyIdentity> IdentifySelected(MeterProber& prober, const SecondaryMask& mask) {
  const IdentityReading reading = prober.RequestData(kSelectedMeter);
  // A reply from outside the mask cannot come from a meter it selected.
  if (!reading.identity || !mask.Matches(reading.identity->address)) return std::nullopt;
  if (mask.IsExact()) return reading.identity;
  if (!NamedAgain(prober, kSelectedMeter, *reading.identity)) return std::nullopt;
  // This replaces the wildcard selection, so on success the meter stays selected by its exact
  // address.
  if (prober.Select(SecondaryMask::Exactly(reading.identity->address)) != Answers::kOne) {
    return std::nullopt;
  }
  return reading.identity;
}

std::optional<ReplyIdentity> IdentifyAt(MeterProber& prober, std::uint8_t address,
                                        IdentityFault* fault) {
  const IdentityReading reading = prober.RequestData(address);
  *fault = reading.fault;
  if (!reading.identity) return std::nullopt;
  // A missing or differing second reply is reported as damaged, although the first read well.
  if (!NamedAgain(prober, address, *reading.identity)) {
    *fault = IdentityFault::kDamaged;
    return std::nullopt;
  }
  return reading.identity;
}

}  // namespace kv::scan
