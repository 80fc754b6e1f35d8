// The secondary scan on lines that would keep a search going for ever or
// make it name meters that are not there: meters whose replies AND into one
// that verifies, a meter that acknowledges every selection, a converter that
// echoes every request, a line with noise, a meter whose answers come and
// go. Each scan ends, in bounded time, and says what it saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostile_buses.h"
#include "support/scan_on_virtual_line.h"
#include "tools/scan/scan_telegrams.h"
#include "tools/simulator/meter_readout.h"

namespace kv::test {
namespace {

// Runs the secondary scan over simulated meters on a virtual line and compares its report with the
// meters configured. Trouble enters in three ways: through the simulated meters' own settings and
// fault plans, through a filter that rewrites their answers, or through a ConverterLine wrapped
// round the rig's access line. Each test has its trouble in place before the scan starts, then
// checks the meters found, the entries left unresolved and often the telegrams spent. InStepTriple
// builds the frames of the collision test, and these offsets locate the bytes it rewrites.
constexpr std::size_t kAddressOffset = 5;
constexpr std::size_t kIdentificationOffset = 7;
constexpr std::size_t kSignatureOffset = 17;

// Checksum of an M-Bus long frame: the sum modulo 256 from the C field at index 4, behind the four
// start and length bytes, up to the checksum and stop byte, which stay out. Writing i + 2 < size
// instead of subtracting from the unsigned size keeps a frame shorter than two bytes from wrapping
// round.
std::uint8_t Sum(const std::vector<std::uint8_t>& frame) {
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i + 2 < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  return sum;
}

// Three meters, 12345671, 12345673 and 12345675 at primary addresses 3, 5
// and 6, whose frames of one readout index AND into a frame that passes
// every check and names 12345671 at primary address 0 (71 & 73 & 75 = 71,
// 3 & 5 & 6 = 0): each frame is one base frame with its own number, A field
// and signature bytes, chosen so that the AND's checksum comes out right.
class InStepTriple {
 public:
  // The last two digits of each number as one BCD byte, which comes first in the identification
  // field because that field is sent low byte first. The other six digits come from the base
  // frame.
  static constexpr std::uint8_t kNumbers[3] = {0x71, 0x73, 0x75};
  static constexpr std::uint8_t kPrimaries[3] = {3, 5, 6};

  // Starts from the same base frame for all three meters, so that bytes not rewritten here are
  // equal and pass through the AND unchanged. The meter argument is 0, 1 or 2 and indexes both
  // tables.
  std::vector<std::uint8_t> Frame(int meter, std::uint32_t index) {
    const Tuning& t = TuningFor(index);
    std::vector<std::uint8_t> frame = Base(index);
    frame[kAddressOffset] = kPrimaries[meter];
    frame[kIdentificationOffset] = kNumbers[meter];
    // A byte of 0xFF leaves the AND to the other meters. The first signature byte thus ANDs to x,
    // the second to y2 & y3, the two values the search in TuningFor reckons with.
    frame[kSignatureOffset] = meter == 0 ? t.x : 0xFF;
    frame[kSignatureOffset + 1] = meter == 0 ? 0xFF : (meter == 1 ? t.y2 : t.y3);
    // Must follow the four changes above, as the sum covers them. Each frame is then valid on its
    // own as well as in the AND.
    frame[frame.size() - 2] = Sum(frame);
    return frame;
  }

 private:
  struct Tuning {
    std::uint8_t x = 0, y2 = 0, y3 = 0;
  };

  static std::vector<std::uint8_t> Base(std::uint32_t index) {
    sim::MeterIdentity base;
    base.identification = 12345671;
    return sim::BuildReadout(base, index).frame;
  }

  // Finds the tuning once for each readout index and keeps it, since the base frame and so its sum
  // can change with the index. The returned reference stays good when later indexes are added,
  // because std::map does not move its elements.
  const Tuning& TuningFor(std::uint32_t index) {
    if (auto known = tunings_.find(index); known != tunings_.end()) return known->second;
    std::vector<std::uint8_t> frame = Base(index);
    // The four bytes that differ between meters are zeroed, so rest is the share of the checksum
    // that all three have in common. The lambda adds the four back for one meter without building
    // a frame for every candidate.
    frame[kAddressOffset] = 0;
    frame[kIdentificationOffset] = 0;
    frame[kSignatureOffset] = 0;
    frame[kSignatureOffset + 1] = 0;
    const std::uint8_t rest = Sum(frame);
    auto checksum = [rest](int meter, unsigned x, unsigned y) {
      return static_cast<std::uint8_t>(rest + kNumbers[meter] + kPrimaries[meter] + x + y);
    };
    Tuning found;
    // Looks for the first x, y2 and y3 for which the AND of the three checksums equals the
    // checksum of the ANDed frame. If rest were 0, it would stop at x = 0, y2 = 0, y3 = 3: the
    // checksums 0x73, 0x77 and 0x7D AND to 0x71, and the ANDed frame also sums to 0x71 + 0 + (0 &
    // 3) = 0x71.
    for (unsigned x = 0; x < 256; ++x) {
      for (unsigned y2 = 0; y2 < 256; ++y2) {
        for (unsigned y3 = 0; y3 < 256; ++y3) {
          const std::uint8_t anded = checksum(0, x, 0xFF) & checksum(1, 0xFF, y2) &
                                     checksum(2, 0xFF, y3);
          const auto wanted = static_cast<std::uint8_t>(rest + 0x71 + 0 + x + (y2 & y3));
          if (anded == wanted) {
            found = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y2),
                     static_cast<std::uint8_t>(y3)};
            return tunings_[index] = found;
          }
        }
      }
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned.
    // Storing the zero tuning means the long search is not repeated for this index.
    ADD_FAILURE() << "no tuning for readout " << index;
    return tunings_[index] = found;
  }

  std::map<std::uint32_t, Tuning> tunings_;
};

TEST(HostileLine, ThreeMetersWhoseRepliesAndIntoOneThatVerifiesAreAllFound) {
  ScanOnVirtualLine rig(Configs({{12345671, "KVD", 1, sim::kMediumHeat, 3},
                                 {12345673, "KVD", 1, sim::kMediumHeat, 5},
                                 {12345675, "KVD", 1, sim::kMediumHeat, 6}},
                                sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  InStepTriple triple;
  // The premise: together they read as one intact frame of 12345671.
  {
    // Checked before the scan, because without this property the scan could find all three meters
    // and the test would prove nothing about colliding replies.
    std::vector<std::uint8_t> anded = triple.Frame(0, 0);
    for (int m = 1; m < 3; ++m) {
      const std::vector<std::uint8_t> other = triple.Frame(m, 0);
      for (std::size_t i = 0; i < anded.size(); ++i) anded[i] &= other[i];
    }
    const scan::IdentityReading reading = scan::ReadIdentity(anded);
    ASSERT_TRUE(reading.identity);
    EXPECT_EQ(scan::AddressText(reading.identity->address), "12345671C42E0104");
    EXPECT_EQ(reading.identity->primary, 0);
  }
  for (int m = 0; m < 3; ++m) {
    // Only data replies are replaced; other answers stay as the simulator made them. The frame
    // follows the readout index of the answer, and m is captured by value because the loop
    // variable is gone when the filter runs. The filter refers to triple, which therefore has to
    // outlive the scan.
    rig.bus().meter(static_cast<std::size_t>(m)).SetAnswerFilter([&triple, m](sim::Answer& answer) {
      if (answer.kind == sim::AnswerKind::kUserData) answer.bytes = triple.Frame(m, answer.readoutIndex);
    });
  }
  const scan::ScanResult result = rig.Secondary();
  ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
  EXPECT_EQ(Found(result), rig.Addresses()) << "found:" << Describe(Found(result));
  EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
  for (const scan::FoundMeter& meter : result.meters) {
    ASSERT_TRUE(meter.primary);
    // The address holds its number in BCD, so the low byte of 12345671 is 0x71 and can be looked
    // up in kNumbers. The position found there gives the primary address the meter must have; the
    // ANDed frame would have given 0 instead.
    const auto number = static_cast<std::uint8_t>(meter.address.identification & 0xFF);
    const auto at = std::find(std::begin(InStepTriple::kNumbers), std::end(InStepTriple::kNumbers),
                              number) -
                    std::begin(InStepTriple::kNumbers);
    EXPECT_EQ(*meter.primary, InStepTriple::kPrimaries[at]) << scan::AddressText(meter.address);
  }
}

TEST(HostileLine, AMeterThatAcknowledgesEverySelectionEndsTheSearchWithItsName) {
  std::vector<sim::SlaveConfig> configs =
      Configs({{12345670}, {12345671}, {40000000}, {55555555, "KVD", 1, sim::kMediumHeat, 9}},
              sim::FdReset::kAlwaysAnswered);
  configs.back().answersEverySelection = true;
  ScanOnVirtualLine rig(configs);
  ASSERT_TRUE(rig.ready());
  const scan::ScanResult result = rig.Secondary();
  ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
  ASSERT_FALSE(result.unresolved.empty());
  // The entry for the whole range comes last. Its name and the primary address in its text tell
  // the user which meter to take off the line or look at first.
  const scan::Unresolved& last = result.unresolved.back();
  EXPECT_EQ(last.where, "FFFFFFFFFFFFFFFF");
  ASSERT_TRUE(last.named);
  EXPECT_EQ(scan::AddressText(*last.named), "55555555C42E0104");
  EXPECT_NE(last.why.find("acknowledges every selection"), std::string::npos) << last.why;
  EXPECT_NE(last.why.find("primary address 9"), std::string::npos) << last.why;
  // Two masks that do not select it, each a selection and a data request.
  EXPECT_LT(result.telegrams.total(), 40u);
  // Nothing it answered passes for a meter.
  for (const scan::FoundMeter& meter : result.meters) {
    EXPECT_NE(scan::AddressText(meter.address), "55555555C42E0104");
  }
}

// With no second meter on the line, answering every selection contradicts nothing, so the same
// setting must give an ordinary find and no unresolved entry.
TEST(HostileLine, AMeterThatAcknowledgesEverySelectionIsAMeterWhenItIsAlone) {
  std::vector<sim::SlaveConfig> configs = Configs({{55555555}}, sim::FdReset::kAlwaysAnswered);
  configs.back().answersEverySelection = true;
  ScanOnVirtualLine rig(configs);
  ASSERT_TRUE(rig.ready());
  const scan::ScanResult result = rig.Secondary();
  EXPECT_EQ(Found(result), rig.Addresses());
  EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
}

// A level converter between the port and the line: each reply as the line
// gives it, changed on its way.
class ConverterLine final : public scan::ScanLine {
 public:
  enum class Fault { kEcho, kNoise };
  ConverterLine(scan::ScanLine& line, Fault fault) : line_(line), fault_(fault) {}

  std::optional<scan::LineReply> Exchange(std::span<const std::uint8_t> request,
                                          std::uint32_t listenMs, std::string* failure) override {
    std::optional<scan::LineReply> reply = line_.Exchange(request, listenMs, failure);
    // A failed exchange is passed on untouched. Any other reply is altered, even one without
    // bytes, so under either fault a mask that selects no meter still brings something back.
    if (!reply) return reply;
    if (fault_ == Fault::kEcho) {
      // The echo goes in front, as the request is heard before the meter replies.
      reply->bytes.insert(reply->bytes.begin(), request.begin(), request.end());
    } else {
      reply->bytes.insert(reply->bytes.end(), {0x00, 0x13, 0x37});
    }
    return reply;
  }

 private:
  // Not owned: the wrapped line has to live as long as the converter. In the tests it belongs to a
  // rig declared earlier, which is destroyed later.
  scan::ScanLine& line_;
  Fault fault_;
};

TEST(HostileLine, AConverterThatEchoesEveryRequestCostsNothingAndIsCounted) {
  const std::vector<BusMeter> meters = {{12345670}, {12345671}, {12345678, "ABC"}, {12345678}};
  scan::ScanResult expected;
  {
    // The same meters are scanned first without a converter, to get the telegram count to compare
    // with. The 12345678 pair makes the scan split by manufacturer too, so echoes are also met
    // there.
    ScanOnVirtualLine plain(Configs(meters, sim::FdReset::kAlwaysAnswered));
    ASSERT_TRUE(plain.ready());
    expected = plain.Secondary();
  }
  ScanOnVirtualLine echoing(Configs(meters, sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(echoing.ready());
  ConverterLine converter(echoing.accessLine(), ConverterLine::Fault::kEcho);
  echoing.UseLine(&converter);
  const scan::ScanResult result = echoing.Secondary();
  EXPECT_EQ(Found(result), echoing.Addresses()) << Describe(Found(result));
  EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
  EXPECT_EQ(result.telegrams.total(), expected.telegrams.total());
  // One echo is counted for each telegram sent, including those no meter answered.
  EXPECT_EQ(result.telegrams.echoes, result.telegrams.total());
  EXPECT_EQ(expected.telegrams.echoes, 0u);
}

TEST(HostileLine, ALineWhereEveryMaskAnswersEndsWithinItsBound) {
  // Noise behind every reply: every selection seems answered by several.
  ScanOnVirtualLine rig(Configs({{12345670}, {40000000}}, sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  ConverterLine noisy(rig.accessLine(), ConverterLine::Fault::kNoise);
  rig.UseLine(&noisy);
  const scan::ScanResult result = rig.Secondary();
  ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
  EXPECT_TRUE(result.meters.empty()) << Describe(Found(result));
  // The entries up to the limit, plus a closing one for the whole range that says the search was
  // cut short.
  ASSERT_EQ(result.unresolved.size(), scan::kMostUnresolved + 1) << Describe(result.unresolved);
  EXPECT_NE(result.unresolved.back().why.find("the search stops here"), std::string::npos);
  EXPECT_EQ(result.unresolved.back().where, "FFFFFFFFFFFFFFFF");
  // The stated bound: each address given up renews the budget of the
  // branches around it once.
  EXPECT_LE(result.telegrams.total(),
            (scan::kMostUnresolved + 1) * scan::BranchBudget(scan::SecondaryMask()));
  EXPECT_LT(result.telegrams.total(), 200u) << "far less in fact";
}

TEST(HostileLine, AMeterWhoseAnswersComeAndGoIsNamedWithTheRetriesHint) {
  // The plan loses every second answer of this meter, so two in a row are not lost. One retry
  // therefore always gets through, while with none a selection can be acknowledged and its data
  // request then go unanswered.
  for (unsigned retries : {0u, 1u}) {
    SCOPED_TRACE(retries);
    ScanOnVirtualLine rig(
        Configs({{12345671}, {12345679}, {40000000}, {12345670}}, sim::FdReset::kAlwaysAnswered));
    ASSERT_TRUE(rig.ready());
    // Every second answer of 12345670 lost, acknowledgements too.
    rig.bus().SetFaultPlan({sim::FaultKind::kSilence, 2, sim::FaultScope::kAllAnswers}, 12345670);
    const scan::ScanResult result = rig.Secondary({}, rig.Settings(retries));
    ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
    if (retries == 1) {
      EXPECT_EQ(Found(result), rig.Addresses()) << Describe(result.unresolved);
      EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
      continue;
    }
    const scan::SecondaryAddress flaky = AddressOf(rig.bus().meter(3).config().meter);
    ASSERT_FALSE(result.unresolved.empty()) << "found:" << Describe(Found(result));
    // How many entries there are, and how narrow their masks, is left open. What counts is that
    // each mask covers the flaky meter, and that the text advises retries instead of blaming a
    // collision.
    for (const scan::Unresolved& u : result.unresolved) {
      ASSERT_TRUE(u.mask) << u.where;
      EXPECT_TRUE(u.mask->Matches(flaky)) << u.where << ": " << u.why;
      EXPECT_NE(u.why.find("--retries"), std::string::npos) << u.why;
      EXPECT_EQ(u.why.find("several meters"), std::string::npos) << u.why;
    }
    std::vector<scan::SecondaryAddress> healthy = rig.Addresses();
    // The losses of one meter must not cost the scan any of the other three.
    std::erase(healthy, flaky);
    EXPECT_EQ(Found(result), healthy);
  }
}

}  // namespace
}  // namespace kv::test
