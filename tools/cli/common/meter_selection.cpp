#include "tools/cli/common/meter_selection.h"

#include "tools/cli/common/meter_addresses.h"
#include "tools/scan/scan_telegrams.h"
#include "tools/scan/secondary_address.h"

namespace kv::cli {

bool NamesMeter(const scan::ReplyIdentity& reply, std::uint32_t identification) {
  return scan::IdentificationText(reply.address.identification) ==
         IdentificationText(identification);
}

std::string ReadingFaultText(scan::IdentityFault fault) {
  switch (fault) {
    case scan::IdentityFault::kNone:
      break;
    case scan::IdentityFault::kNoReply:
      return "no answer";
    case scan::IdentityFault::kDamaged:
      return "a damaged reply (bad checks, bytes around the frame, or several meters answering "
             "at once)";
    case scan::IdentityFault::kNoHeader:
      return "a reply without the fixed data header (CI 72) that names the meter";
  }
  return "a reply";
}

Selection SelectAndRead(scan::MeterProber& prober, std::uint32_t identification,
                        const std::string& where) {
  Selection selection;
  std::string* why = &selection.why;
  const std::string id = IdentificationText(identification);
  std::string error;
  const auto mask = scan::SecondaryMask::Parse(id + "FFFFFFFF", &error);
  const scan::Answers selected = prober.Select(*mask);
  if (prober.failed()) {
    *why = "the line failed: " + prober.failure();
    return selection;
  }
  if (selected == scan::Answers::kNobody) {
    *why = "meter " + id + " did not acknowledge its selection by secondary address " + where +
           " (no E5)";
    selection.unacknowledged = true;
    return selection;
  }
  if (selected == scan::Answers::kSeveral) {
    *why = "the selection of " + id + " " + where +
           " was answered by more than one meter, or the answer was damaged: meters that share "
           "an identification number cannot be told apart by it";
    return selection;
  }
  const scan::IdentityReading reading = prober.RequestData(scan::kSelectedMeter);
  if (prober.failed()) {
    *why = "the line failed: " + prober.failure();
    return selection;
  }
  if (!reading.identity) {
    *why = "meter " + id + " acknowledged its selection " + where +
           ", and then its data request (REQ_UD2) got " + ReadingFaultText(reading.fault);
    return selection;
  }
  if (!NamesMeter(*reading.identity, identification)) {
    *why = "the meter that acknowledged the selection of " + id + " " + where + " names itself " +
           scan::IdentificationText(reading.identity->address.identification) + " in its reply";
    return selection;
  }
  selection.identity = reading.identity;
  return selection;
}

}  // namespace kv::cli
