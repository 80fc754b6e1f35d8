// The secondary scan on lines that misbehave: meters that answer late or
// with damaged data, a silent line, a port that fails, answers lost once.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/scan_on_virtual_line.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::test {
namespace {

using posix::Call;

const std::vector<BusMeter> kHealthy = {{12345671}, {12345679}, {40000000}};
constexpr std::uint32_t kFaulty = 12345670;  // shares seven digits with two healthy ones

// Whether the faulty meter itself must be found.
enum class Faulty { kFound, kNotFound, kEither };

struct FaultCase {
  const char* name;
  std::chrono::milliseconds responseDelay{20};
  sim::FaultPlan plan;
  unsigned retries;
  Faulty faulty;
  // Its data always damaged: the scan names its whole address as one it
  // could not make out, and nothing else.
  bool namedUnresolved = false;
};

// A reply cut short or followed by noise is refused as one with a bad
// checksum is (the identity reply's cases in scan_telegrams_test.cpp).
std::vector<FaultCase> FaultCases() {
  using sim::FaultKind;
  using sim::FaultScope;
  return {
      {"AnswersEverythingLate", std::chrono::milliseconds(600), {}, 1, Faulty::kNotFound},
      // A late answer holds back the meter's next ones until it has left:
      // whether the meter is ever on time when asked is a matter of luck.
      {"EveryOtherAnswerLate",
       {},
       {FaultKind::kLateAnswer, 2, FaultScope::kAllAnswers},
       1,
       Faulty::kEither},
      {"DataAlwaysFailTheirChecksum",
       {},
       {FaultKind::kBadChecksum, 1, FaultScope::kUserData},
       0,
       Faulty::kNotFound,
       true},
      {"EveryOtherReplyFailsItsChecksum",
       {},
       {FaultKind::kBadChecksum, 2, FaultScope::kUserData},
       0,
       Faulty::kFound},
  };
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ScanOfAFaultyMeter : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ScanOfAFaultyMeter, BecomesNoPhantomAndHidesNoOtherMeter) {
  const FaultCase& c = GetParam();
  std::vector<BusMeter> meters = kHealthy;
  meters.push_back({kFaulty});
  std::vector<sim::SlaveConfig> configs = Configs(meters, sim::FdReset::kAlwaysAnswered);
  configs.back().responseDelay = c.responseDelay;
  ScanOnVirtualLine rig(configs);
  ASSERT_TRUE(rig.ready());
  rig.bus().SetFaultPlan(c.plan, kFaulty);

  const scan::ScanResult result =
      rig.Secondary({}, rig.Settings(c.retries), nullptr);
  ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
  std::vector<scan::SecondaryAddress> healthy;
  for (std::size_t i = 0; i + 1 < rig.bus().size(); ++i) {
    healthy.push_back(AddressOf(rig.bus().meter(i).config().meter));
  }
  std::vector<scan::SecondaryAddress> withFaulty = healthy;
  withFaulty.push_back(AddressOf(rig.bus().meter(3).config().meter));
  std::sort(healthy.begin(), healthy.end());
  std::sort(withFaulty.begin(), withFaulty.end());
  const std::vector<scan::SecondaryAddress> found = Found(result);
  const std::string foundText =
      "found:" + Describe(found) + "\nunresolved:" + Describe(result.unresolved);
  switch (c.faulty) {
    case Faulty::kFound:
      EXPECT_EQ(found, withFaulty) << foundText;
      break;
    case Faulty::kNotFound:
      EXPECT_EQ(found, healthy) << foundText;
      break;
    case Faulty::kEither:
      EXPECT_TRUE(found == healthy || found == withFaulty) << foundText;
      break;
  }
  // Only the faulty meter may be named as unresolved: its own address, or a
  // mask that selects it and no healthy meter.
  const scan::SecondaryAddress faulty = AddressOf(rig.bus().meter(3).config().meter);
  for (const scan::Unresolved& u : result.unresolved) {
    const std::optional<scan::SecondaryMask> mask = scan::SecondaryMask::Parse(u.where, nullptr);
    ASSERT_TRUE(mask) << u.where << ": " << u.why;
    EXPECT_TRUE(mask->Matches(faulty)) << u.where << ": " << u.why;
    for (const scan::SecondaryAddress& h : healthy) {
      EXPECT_FALSE(mask->Matches(h)) << u.where;
    }
  }
  if (c.namedUnresolved) {
    ASSERT_EQ(result.unresolved.size(), 1u) << foundText;
    EXPECT_EQ(result.unresolved[0].where, scan::AddressText(faulty)) << result.unresolved[0].why;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ScanOfAFaultyMeter, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecondaryScan, SilentLineEndsAfterOneProbeWithNothingFound) {
  for (unsigned retries : {0u, 2u}) {
    SCOPED_TRACE(retries);
    ScanOnVirtualLine rig({});
    ASSERT_TRUE(rig.ready());
    const posix::Micros start = rig.clock().Now();
    const scan::ScanResult result = rig.Secondary({}, rig.Settings(retries));
    EXPECT_FALSE(result.lineFailure);
    EXPECT_TRUE(result.meters.empty());
    EXPECT_TRUE(result.unresolved.empty());
    EXPECT_EQ(result.telegrams.total(), 1u + retries);
    EXPECT_EQ(rig.line().transmitted().size(), 1u + retries);
    // Each: the 17-byte selection (78 ms at 2400 baud) and the wait, 213 ms,
    // ended by the read that finds the line quiet after it.
    const posix::Micros probe = (78 + scan::StandardResponseWaitMs(kScanBaud)) * 1000;
    EXPECT_GE(rig.clock().Now() - start, (1 + retries) * probe);
    EXPECT_LT(rig.clock().Now() - start, (1 + retries) * (probe + 45000));
  }
}

TEST(SecondaryScan, WaitsTheStandardsLongestResponseTimeOrWhatTheTimeoutSays) {
  // The standard wait at 2400 baud is 213 ms: 330 bit times + 50 ms + 25 ms.
  struct Case {
    std::uint32_t delayMs;
    std::uint32_t listenMs;  // 0: the standard wait
    bool found;
  };
  const Case cases[] = {
      {187, 0, true},    // the latest the standard allows
      {400, 0, false},   // beyond it
      {400, 500, true},  // --timeout 500
      {100, 50, false},  // --timeout 50 is shorter than this meter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delayMs) + " ms, listening " + std::to_string(c.listenMs));
    std::vector<sim::SlaveConfig> configs = Configs({{12345678}}, sim::FdReset::kAlwaysAnswered);
    configs[0].responseDelay = std::chrono::milliseconds(c.delayMs);
    ScanOnVirtualLine rig(configs);
    ASSERT_TRUE(rig.ready());
    scan::ProbeSettings settings = rig.Settings();
    if (c.listenMs != 0) settings.listenMs = c.listenMs;
    const scan::ScanResult result = rig.Secondary({}, settings);
    EXPECT_EQ(result.meters.size(), c.found ? 1u : 0u);
  }
}

TEST(SecondaryScan, RetriesRepeatAnUnansweredProbe) {
  for (unsigned retries : {0u, 1u}) {
    SCOPED_TRACE(retries);
    ScanOnVirtualLine rig(Configs({{12345678}}, sim::FdReset::kAlwaysAnswered));
    ASSERT_TRUE(rig.ready());
    // The meter's first acknowledgement is lost.
    rig.bus().meter(0).InjectNext(sim::FaultKind::kSilence, sim::FaultScope::kAllAnswers);
    const scan::ScanResult result = rig.Secondary({}, rig.Settings(retries));
    EXPECT_EQ(Found(result),
              retries == 0 ? std::vector<scan::SecondaryAddress>{} : rig.Addresses());
    // The probe, its repetition, and the selection of the address its reply named.
    EXPECT_EQ(result.telegrams.selections, retries == 0 ? 1u : 3u);
  }
}

TEST(SecondaryScan, FailingPortEndsTheScanWithTheReason) {
  ScanOnVirtualLine rig(
      Configs({{12345670}, {12345671}, {12345672}}, sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  // The tenth write on: the port has gone.
  rig.line().InjectFault({.call = Call::kWriteFile, .error = ERROR_GEN_FAILURE, .skip = 9});
  const scan::ScanResult result = rig.Secondary();
  ASSERT_TRUE(result.lineFailure);
  EXPECT_NE(result.lineFailure->find("Win32 error 31"), std::string::npos) << *result.lineFailure;
  EXPECT_EQ(result.telegrams.total(), 10u);
  EXPECT_EQ(rig.line().transmitted().size(), 9u);
  EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
}

TEST(SecondaryScan, PortFailingWhileAMeterIsMadeSureOfNamesNothingUnresolved) {
  // An exact mask: the failing data request would otherwise leave it as
  // several meters that cannot be told apart.
  ScanOnVirtualLine rig(Configs({{12345678}}, sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  rig.line().InjectFault({.call = Call::kWriteFile, .error = ERROR_GEN_FAILURE, .skip = 1});
  std::string error;
  const scan::ScanResult result =
      rig.Secondary(*scan::SecondaryMask::Parse("12345678C42E0104", &error));
  ASSERT_TRUE(result.lineFailure);
  EXPECT_TRUE(result.meters.empty());
  EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
}

TEST(SecondaryScan, MaskLimitsTheSearchToTheMetersItSelects) {
  const std::vector<BusMeter> meters = {{12340000}, {12349999}, {12341234, "ABC"},
                                        {12350000}, {99991234}, {12345555, "KVD", 1, 0x07}};
  struct Case {
    const char* mask;
    std::vector<std::uint32_t> expected;  // identification numbers, BCD
  };
  const Case cases[] = {
      {"1234FFFFFFFFFFFF", {0x12340000, 0x12341234, 0x12345555, 0x12349999}},
      {"1234FFFFC42EFFFF", {0x12340000, 0x12345555, 0x12349999}},
      {"1234FFFFFF2EFFFF", {0x12340000, 0x12345555, 0x12349999}},  // the high byte alone
      {"FFFFFFFFFFFFFF07", {0x12345555}},
      {"FFFF1234FFFFFFFF", {0x12341234, 0x99991234}},
      {"12350000C42E0104", {0x12350000}},
      {"12350000C42E0107", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    ScanOnVirtualLine rig(Configs(meters, sim::FdReset::kAlwaysAnswered));
    ASSERT_TRUE(rig.ready());
    std::string error;
    const auto mask = scan::SecondaryMask::Parse(c.mask, &error);
    ASSERT_TRUE(mask) << error;
    const scan::ScanResult result = rig.Secondary(*mask);
    std::vector<std::uint32_t> found;
    for (const scan::FoundMeter& m : result.meters) found.push_back(m.address.identification);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected);
    EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
  }
}

// A frame with `medium` whose checksum leaves 1 modulo 4: the medium one
// lower, and a checksum one lower, is then the AND of it and the same frame
// with the medium one higher (05 & 06 = 04, c & (c + 1) = c - 1).
std::vector<std::uint8_t> Tuned(std::vector<std::uint8_t> frame, std::uint8_t medium) {
  constexpr std::size_t kMedium = 14;
  constexpr std::size_t kSignature = 17;
  frame[kMedium] = medium;
  for (std::uint8_t adjust = 0; adjust < 4; ++adjust) {
    frame[kSignature] = adjust;
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i + 2 < frame.size(); ++i)
      sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame[frame.size() - 2] = sum;
    if (sum % 4 == 1) break;
  }
  return frame;
}

TEST(SecondaryScan, ReplyOfSeveralThatPassesItsChecksNamesNoMeter) {
  // Two meters of one number, steam (05) and warm water (06), whose replies
  // on the line together read as one intact frame of a heat meter (04).
  ScanOnVirtualLine rig(Configs({{12345678, "KVD", 1, 0x05}, {12345678, "KVD", 1, 0x06}},
                                sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  const sim::MeterIdentity steam = rig.bus().meter(0).config().meter;
  rig.bus().meter(0).SetAnswerFilter([](sim::Answer& answer) {
    if (answer.kind == sim::AnswerKind::kUserData) answer.bytes = Tuned(answer.bytes, 0x05);
  });
  rig.bus().meter(1).SetAnswerFilter([steam](sim::Answer& answer) {
    if (answer.kind != sim::AnswerKind::kUserData) return;
    std::vector<std::uint8_t> frame =
        Tuned(sim::BuildReadout(steam, answer.readoutIndex).frame, 0x05);
    frame[14] = 0x06;
    frame[frame.size() - 2] = static_cast<std::uint8_t>(frame[frame.size() - 2] + 1);
    answer.bytes = frame;
  });
  const scan::ScanResult result = rig.Secondary();
  EXPECT_EQ(Found(result), rig.Addresses()) << "found:" << Describe(Found(result));
}

TEST(SecondaryScan, GarbledReplyThatPassesItsChecksOnceHidesNoMeter) {
  // Two meters of one number, heat (04) and steam (05), whose first replies
  // together read as the heat meter's intact frame: 04 & 05 = 04, and an
  // even checksum c gives c & (c + 1) = c. Their later replies garble.
  ScanOnVirtualLine rig(Configs({{12345678, "KVD", 1, 0x04}, {12345678, "KVD", 1, 0x05}},
                                sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  const sim::MeterIdentity heat = rig.bus().meter(0).config().meter;
  auto evenChecksum = [heat](std::uint32_t index) {
    std::vector<std::uint8_t> frame = sim::BuildReadout(heat, index).frame;
    if (frame[frame.size() - 2] % 2 != 0) {
      ++frame[17];  // the signature byte
      ++frame[frame.size() - 2];
    }
    return frame;
  };
  rig.bus().meter(0).SetAnswerFilter([evenChecksum](sim::Answer& answer) {
    if (answer.kind == sim::AnswerKind::kUserData && answer.readoutIndex == 0) {
      answer.bytes = evenChecksum(0);
    }
  });
  rig.bus().meter(1).SetAnswerFilter([evenChecksum](sim::Answer& answer) {
    if (answer.kind != sim::AnswerKind::kUserData || answer.readoutIndex != 0) return;
    std::vector<std::uint8_t> frame = evenChecksum(0);
    frame[14] = 0x05;
    ++frame[frame.size() - 2];
    answer.bytes = frame;
  });
  const scan::ScanResult result = rig.Secondary();
  EXPECT_EQ(Found(result), rig.Addresses()) << "found:" << Describe(Found(result));
}

// Records what the scan reports as it goes.
struct ProgressLog final : scan::ScanObserver {
  void OnProgress(const scan::ScanProgress& progress) override { seen.push_back(progress); }
  void OnMeterFound(const scan::FoundMeter& meter) override { found.push_back(meter); }
  std::vector<scan::FoundMeter> found;
  std::vector<scan::ScanProgress> seen;
};

TEST(SecondaryScan, ReportsItsProgressAfterEveryTelegram) {
  ScanOnVirtualLine rig(
      Configs({{12345670}, {12345671}, {87654321}}, sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  ProgressLog log;
  const scan::ScanResult result = rig.Secondary({}, rig.Settings(), &log);
  ASSERT_EQ(log.seen.size(), result.telegrams.total());
  for (std::size_t i = 0; i < log.seen.size(); ++i) {
    EXPECT_EQ(log.seen[i].telegrams, i + 1);
    if (i > 0) {
      EXPECT_GE(log.seen[i].metersFound, log.seen[i - 1].metersFound);
    }
  }
  EXPECT_EQ(log.seen.back().metersFound, 3u);
  EXPECT_EQ(log.seen.back().probesDue, 0u);
  // Masks may split into more probes than are due: always a least.
  for (const scan::ScanProgress& p : log.seen) EXPECT_TRUE(p.mayGrow);
  // Each meter told as soon as it was made sure of, before the scan ended.
  ASSERT_EQ(log.found.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(log.found[i].address, result.meters[i].address);
  // The root answers as several: its ten parts become due.
  EXPECT_EQ(log.seen.front().probesDue, 0u);
  EXPECT_GT(std::max_element(log.seen.begin(), log.seen.end(),
                             [](const auto& a, const auto& b) { return a.probesDue < b.probesDue; })
                ->probesDue,
            8u);
}

}  // namespace
}  // namespace kv::test
