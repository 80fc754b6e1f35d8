/*
 * Walks a tree of selection masks depth first, fixing one more digit at each level. Run starts the
 * recursion, Search picks the next mask, and Look selects it and decides whether the branch ends
 * or is split. Confirmed meters gather in one shared result, which Run completes with the prober's
 * telegram counts.
 */
#include "digit_by_digit_search.h"

#include "tools/scan/meter_identification.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::bench {

namespace {

enum class Probe { kNobody, kFound, kCollision };

class DigitByDigit {
 public:
  DigitByDigit(scan::MeterProber& prober, Confirmation confirmation)
      : prober_(prober), confirmation_(confirmation) {}

  scan::ScanResult Run() {
    Search(scan::SecondaryMask(), scan::SecondaryMask::kDigits - 1);
    result_.telegrams = prober_.counts();
    // A failure stops the loops at every level, so meters found before it are still returned.
    if (prober_.failed()) result_.lineFailure = prober_.failure();
    return result_;
  }

 private:
  void Search(const scan::SecondaryMask& mask, int digit) {
    for (unsigned value = 0; value <= 9 && !prober_.failed(); ++value) {
      const scan::SecondaryMask part = mask.WithDigit(digit, value);
      // A collision with only digit 7 fixed leads to ten masks that fix digit 6 too; at digit 0
      // nothing is left to split.
      if (Look(part) == Probe::kCollision && digit > 0) Search(part, digit - 1);
    }
  }

  Probe Look(const scan::SecondaryMask& mask) {
    const scan::Answers answers = prober_.Select(mask);
    if (answers == scan::Answers::kNobody) return Probe::kNobody;
    if (answers == scan::Answers::kSeveral) return Probe::kCollision;
    std::optional<scan::ReplyIdentity> identity;
    if (confirmation_ == Confirmation::kAsOurScan) {
      const scan::SelectedReading reading = scan::IdentifySelected(prober_, mask);
      if (reading.kind == scan::Selected::kOne) identity = reading.identity;
    } else {
      const scan::IdentityReading reading = prober_.RequestData(scan::kSelectedMeter);
      if (reading.identity && mask.Matches(reading.identity->address)) identity = reading.identity;
    }
    // An answer without a confirmed identity counts as a collision, so the search looks deeper
    // instead of dropping the branch.
    if (!identity) return Probe::kCollision;
    if (confirmation_ == Confirmation::kAsOurScan) prober_.Reset(scan::kSelectedMeter);
    result_.meters.push_back({identity->address, identity->primary});
    return Probe::kFound;
  }

  scan::MeterProber& prober_;
  Confirmation confirmation_;
  scan::ScanResult result_;
};

}  // namespace

scan::ScanResult SearchDigitByDigit(scan::MeterProber& prober, Confirmation confirmation) {
  return DigitByDigit(prober, confirmation).Run();
}

}  // namespace kv::bench
