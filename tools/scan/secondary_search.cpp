/*
 * Runs the search depth first, on a stack of splits instead of by recursion. Looking at a mask
 * selects it and sorts the outcome into nobody, one meter found, or several; several can push a
 * group for the mask's parts, and each step takes the next part of the topmost group until the
 * stack is empty or the line fails. Results and the count of probes due gather in one object that
 * lives for a single search.
 */
#include "tools/scan/secondary_search.h"

#include <algorithm>
#include <vector>

#include "tools/scan/mask_split.h"
#include "tools/scan/meter_identification.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::scan {

namespace {

enum class Lookup { kNobody, kFound, kSeveral };

const char* FieldName(SplitField field) {
  switch (field) {
    case SplitField::kDigit:
      return "digit";
    case SplitField::kMedium:
      return "medium";
    case SplitField::kVersion:
      return "version";
    case SplitField::kManufacturer:
      return "manufacturer";
  }
  return "";
}

class SecondarySearch {
 public:
  SecondarySearch(MeterProber& prober, ScanObserver* observer, SearchOptions options)
      : prober_(prober), observer_(observer), options_(options) {
    // The hook captures `this`, so the destructor must clear it and copying is forbidden; a hook
    // the prober had before is replaced.
    prober_.SetOnTelegram([this] { Report(); });
  }
  ~SecondarySearch() { prober_.SetOnTelegram(nullptr); }
  SecondarySearch(const SecondarySearch&) = delete;
  SecondarySearch& operator=(const SecondarySearch&) = delete;

  ScanResult Run(const SecondaryMask& mask) {
    if (Look(mask) == Lookup::kSeveral) Split(mask, true);
    while (!groups_.empty() && !prober_.failed()) Step();
    result_.telegrams = prober_.counts();
    if (prober_.failed()) result_.lineFailure = prober_.failure();
    return result_;
  }

 private:
  // The parts of one split mask, probed one after the other.
  struct Group {
    SecondaryMask parent;
    MaskSplit split;
    std::uint32_t next = 0;
    std::uint32_t answered = 0;
    // The parent answered when probed itself, so whoever answered is in a part.
    bool parentAnswered = false;
  };

  Lookup Look(const SecondaryMask& mask) {
    const Answers answers = prober_.Select(mask);
    if (answers != Answers::kOne) {
      return answers == Answers::kNobody ? Lookup::kNobody : Lookup::kSeveral;
    }
    const std::optional<ReplyIdentity> identity = IdentifySelected(prober_, mask);
    // A lone answer that cannot be identified counts as several, so its mask is split further
    // rather than dropped.
    if (!identity) return Lookup::kSeveral;
    Record(*identity);
    prober_.Reset(kSelectedMeter);
    return Lookup::kFound;
  }

  // `probed` says whether the mask itself answered; false means that was only inferred from its
  // silent siblings.
  void Split(const SecondaryMask& mask, bool probed) {
    if (prober_.failed()) return;  // the line, not the meters, ended the look
    const std::optional<MaskSplit> split = NextSplit(mask);
    if (!split) {
      result_.unresolved.push_back(
          {mask.Text(),
           "answers as several meters: several have this address, or one's data fail their "
           "checks"});
      return;
    }
    // This second look can itself find and record the meter, and then no split is needed.
    if (split->field != SplitField::kDigit && Look(mask) != Lookup::kSeveral) return;
    if (split->field == SplitField::kManufacturer && !options_.manufacturers) {
      result_.unresolved.push_back(
          {mask.Text(),
           "answers as several meters with this number, medium and version: meters that differ "
           "only in manufacturer, or one whose data fail their checks (--manufacturers tries "
           "every manufacturer code, 17 576 probes)"});
      return;
    }
    // May move the vector's storage, so a reference to a group held by the caller is invalid
    // afterwards.
    groups_.push_back({mask, *split, 0, 0, probed});
    due_ += split->count;
  }

  void Step() {
    Group& group = groups_.back();
    if (group.next == group.split.count) {
      if (group.answered == 0 && group.split.field != SplitField::kDigit) {
        result_.unresolved.push_back(
            {group.parent.Text(), std::string("answers as several meters, but no single ") +
                                      FieldName(group.split.field) +
                                      " does (FF is the wildcard and selects no meter apart)"});
      }
      groups_.pop_back();
      return;
    }
    const std::uint32_t index = group.next++;
    // Taken off before the look, so progress reported during it no longer counts this part.
    --due_;
    const SecondaryMask part = group.split.Part(group.parent, index);
    // With 10 parts, nine silent ones and the increment above bring next to 10, and the tenth is
    // split unasked. It is passed as not probed, so the shortcut is not taken twice in a row: in
    // its own split the last part is asked too.
    if (group.next == group.split.count && group.answered == 0 && group.parentAnswered) {
      ++group.answered;
      Split(part, false);
      return;
    }
    const Lookup lookup = Look(part);
    if (lookup != Lookup::kNobody) ++group.answered;
    if (lookup == Lookup::kSeveral) Split(part, true);  // `group` is not used past this
  }

  // A meter reached through more than one mask is listed once, with the primary address first
  // seen.
  void Record(const ReplyIdentity& identity) {
    const bool known =
        std::any_of(result_.meters.begin(), result_.meters.end(),
                    [&](const FoundMeter& meter) { return meter.address == identity.address; });
    if (known) return;
    FoundMeter meter{identity.address, std::nullopt};
    if (identity.primary <= kLastPrimaryAddress) meter.primary = identity.primary;
    result_.meters.push_back(meter);
  }

  void Report() {
    if (observer_ != nullptr) {
      observer_->OnProgress({prober_.counts().total(), result_.meters.size(), due_});
    }
  }

  MeterProber& prober_;
  ScanObserver* observer_;
  SearchOptions options_;
  std::vector<Group> groups_;  // the innermost split last
  std::uint64_t due_ = 0;      // parts of every group not probed yet
  ScanResult result_;
};

}  // namespace

ScanResult SearchSecondary(MeterProber& prober, const SecondaryMask& mask, ScanObserver* observer,
                           SearchOptions options) {
  // The temporary is destroyed at the end of this statement, which clears the prober's hook before
  // the caller goes on.
  return SecondarySearch(prober, observer, options).Run(mask);
}

}  // namespace kv::scan
