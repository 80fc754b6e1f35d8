#include "tools/scan/secondary_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/scan/mask_split.h"
#include "tools/scan/meter_identification.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::scan {

namespace {

enum class Lookup { kNobody, kFound, kSeveral, kGivenUp };

constexpr const char* kRetriesHint = "--retries repeats an unanswered telegram";

int OpenIdentificationDigits(const SecondaryMask& mask) {
  int open = 0;
  for (int i = 0; i < SecondaryMask::kDigits; ++i) {
    open += mask.Digit(i) == SecondaryMask::kAnyDigit ? 1 : 0;
  }
  return open;
}

std::string PrimaryText(const ReplyIdentity& identity) {
  return identity.primary <= kLastPrimaryAddress
             ? " (primary address " + std::to_string(identity.primary) + ")"
             : std::string();
}

class SecondarySearch {
 public:
  SecondarySearch(MeterProber& prober, ScanObserver* observer)
      : prober_(prober), observer_(observer) {
    prober_.SetOnTelegram([this] { Report(); });
  }
  ~SecondarySearch() { prober_.SetOnTelegram(nullptr); }
  SecondarySearch(const SecondarySearch&) = delete;
  SecondarySearch& operator=(const SecondarySearch&) = delete;

  ScanResult Run(const SecondaryMask& mask) {
    root_ = mask;
    if (Look(mask) == Lookup::kSeveral) Split(mask, true);
    while (!groups_.empty() && !prober_.ended()) {
      Step();
      CutOffOverBudget();
    }
    result_.telegrams = prober_.counts();
    if (prober_.failed()) result_.lineFailure = prober_.failure();
    result_.interrupted = prober_.interrupted();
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
    // Telegrams sent when it began, or when a meter was last found or an
    // address given up in it, and how many more it may send without that.
    std::uint64_t since = 0;
    std::uint64_t budget = 0;
  };

  std::uint64_t Sent() const { return prober_.counts().total(); }

  // `again`: the mask is looked at a second time, after a look whose data
  // request went unanswered; a stray late acknowledgement answers only one.
  Lookup Look(const SecondaryMask& mask, bool again = false) {
    const Answers answers = prober_.Select(mask);
    if (answers != Answers::kOne) {
      return answers == Answers::kNobody ? Lookup::kNobody : Lookup::kSeveral;
    }
    const SelectedReading reading = IdentifySelected(prober_, mask);
    if (reading.kind == Selected::kOne) {
      Record(*reading.identity);
      prober_.Reset(kSelectedMeter);
      return Lookup::kFound;
    }
    if (prober_.ended()) return Lookup::kNobody;  // the line, not the meters, ended the look
    if (reading.kind == Selected::kNoData) {
      if (!again) return Look(mask, true);
      GiveUp(mask,
             std::string("acknowledged by one meter that then did not answer its data request: a "
                         "meter whose answers come and go (") +
                 kRetriesHint + "), or one slower than --timeout");
      return Lookup::kGivenUp;
    }
    if (reading.kind == Selected::kOutsideMask) {
      OutsideMask(mask, *reading.identity);
      return Lookup::kGivenUp;
    }
    return Lookup::kSeveral;
  }

  void Split(const SecondaryMask& mask, bool probed) {
    if (prober_.ended()) return;
    const std::optional<MaskSplit> split = NextSplit(mask);
    if (!split) {
      GiveUp(mask,
             "answers as several meters: several have this whole address, or one meter's data "
             "fail their checks");
      return;
    }
    if (split->field != SplitField::kDigit && Look(mask) != Lookup::kSeveral) return;
    if (prober_.ended()) return;
    groups_.push_back({mask, *split, 0, 0, probed, Sent(), BranchBudget(mask)});
    due_ += split->count;
  }

  void Step() {
    Group& group = groups_.back();
    if (group.next == group.split.count) {
      // Nothing in any part: asked again, a parent that answered only once
      // had a stray late answer, and is left.
      if (group.answered == 0 && prober_.Select(group.parent) != Answers::kNobody) {
        std::string why = std::string("answered as several meters, but no single ") +
                          SplitFieldName(group.split.field) + " does: ";
        why += group.split.field == SplitField::kDigit
                   ? std::string("answers that come and go (") + kRetriesHint + ")"
                   : std::string("FF is the wildcard and selects no meter apart, a meter may "
                                 "take no wildcard there, or answers come and go (") +
                         kRetriesHint + ")";
        const SecondaryMask parent = group.parent;
        groups_.pop_back();
        GiveUp(parent, why);
        return;
      }
      groups_.pop_back();
      return;
    }
    const std::uint32_t index = group.next++;
    --due_;
    const SecondaryMask part = group.split.Part(group.parent, index);
    if (group.next == group.split.count && group.answered == 0 && group.parentAnswered) {
      ++group.answered;
      Split(part, false);
      return;
    }
    const Lookup lookup = Look(part);
    if (lookup != Lookup::kNobody && !groups_.empty()) ++groups_.back().answered;
    if (lookup == Lookup::kSeveral) Split(part, true);  // `group` is not used past this
  }

  // A branch that has spent its budget answers every mask: it is cut off,
  // the outermost such branch with everything inside it.
  void CutOffOverBudget() {
    const std::uint64_t sent = Sent();
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      const Group& group = groups_[i];
      if (sent - group.since <= group.budget) continue;
      const SecondaryMask parent = group.parent;
      const std::uint64_t budget = group.budget;
      for (std::size_t j = i; j < groups_.size(); ++j) {
        due_ -= groups_[j].split.count - groups_[j].next;
      }
      groups_.resize(i);
      GiveUp(parent, "cut off after " + std::to_string(budget) +
                         " telegrams without a meter in it (the bound for a mask with " +
                         std::to_string(parent.OpenDigits()) +
                         " open digits): every part of it answers, as on a line with noise or a "
                         "converter that garbles every request, or a meter that answers them all");
      return;
    }
  }

  void OutsideMask(const SecondaryMask& mask, const ReplyIdentity& identity) {
    const std::string meter = "meter " + AddressText(identity.address) + PrimaryText(identity);
    const bool seenBefore = std::find(outsiders_.begin(), outsiders_.end(), identity.address) !=
                            outsiders_.end();
    if (!seenBefore) {
      outsiders_.push_back(identity.address);
      GiveUp(mask,
             "acknowledged by " + meter +
                 ", an address this mask does not select: a meter that answers selections that "
                 "are not its own, or a converter that mixes up replies",
             identity.address);
      return;
    }
    Stop(meter +
             " acknowledges every selection, its own or not: beside it no other meter on this "
             "line can be told apart by secondary address (take it off the line, or scan with "
             "--primary)",
         identity.address);
  }

  void GiveUp(const SecondaryMask& mask, std::string why,
              std::optional<SecondaryAddress> named = std::nullopt) {
    if (result_.unresolved.size() >= kMostUnresolved) {
      Stop(std::to_string(kMostUnresolved) +
               " addresses could not be made out, more than a line of meters has: the line "
               "answers masks no meter matches (noise, a converter that garbles, a meter that "
               "answers every selection); the search stops here",
           std::nullopt);
      return;
    }
    Unresolved unresolved;
    unresolved.where = mask.Text();
    unresolved.why = std::move(why);
    unresolved.mask = mask;
    unresolved.named = named;
    result_.unresolved.push_back(std::move(unresolved));
    Renew();
  }

  // Ends the whole search: what is left of it cannot be told apart.
  void Stop(std::string why, std::optional<SecondaryAddress> named) {
    Unresolved unresolved;
    unresolved.where = root_.Text();
    unresolved.why = std::move(why);
    unresolved.mask = root_;
    unresolved.named = named;
    result_.unresolved.push_back(std::move(unresolved));
    groups_.clear();
    due_ = 0;
  }

  void Record(const ReplyIdentity& identity) {
    const bool known =
        std::any_of(result_.meters.begin(), result_.meters.end(),
                    [&](const FoundMeter& meter) { return meter.address == identity.address; });
    if (known) return;
    FoundMeter meter{identity.address, std::nullopt};
    if (identity.primary <= kLastPrimaryAddress) meter.primary = identity.primary;
    result_.meters.push_back(meter);
    Renew();
    if (observer_ != nullptr) observer_->OnMeterFound(meter);
  }

  // Every branch open now has made progress.
  void Renew() {
    const std::uint64_t sent = Sent();
    for (Group& group : groups_) group.since = sent;
  }

  void Report() {
    if (observer_ != nullptr) {
      observer_->OnProgress({Sent(), result_.meters.size(), due_, true});
    }
  }

  MeterProber& prober_;
  ScanObserver* observer_;
  SecondaryMask root_;
  std::vector<Group> groups_;  // the innermost split last
  std::uint64_t due_ = 0;      // parts of every group not probed yet
  std::vector<SecondaryAddress> outsiders_;  // named by replies to masks that do not select them
  ScanResult result_;
};

}  // namespace

std::uint64_t BranchBudget(const SecondaryMask& mask) {
  const int digits = OpenIdentificationDigits(mask);
  const int byteDigits = mask.OpenDigits() - digits;
  return kBudgetPerOpenDigit * static_cast<std::uint64_t>(digits) +
         kBudgetPerOpenByteDigit * static_cast<std::uint64_t>(byteDigits);
}

ScanResult SearchSecondary(MeterProber& prober, const SecondaryMask& mask,
                           ScanObserver* observer) {
  return SecondarySearch(prober, observer).Run(mask);
}

}  // namespace kv::scan
