// The secondary scan against lines of simulated meters on the virtual line:
// every meter found, once, and nothing else, whatever their numbers.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "hostile_buses.h"
#include "support/scan_on_virtual_line.h"
#include "tools/scan/scan_telegrams.h"

namespace kv::test {
namespace {

struct BusCase {
  const char* name;
  std::vector<BusMeter> meters;
  sim::FdReset fdReset = sim::FdReset::kAlwaysAnswered;
};

void PrintTo(const BusCase& c, std::ostream* out) { *out << c.name; }

std::vector<BusCase> BusCases() {
  return {
      {"Empty", {}},
      {"Only00000000", {{0}}},
      {"Only99999999", {{99999999}}},
      {"TwoSharingSevenLeadingDigits", {{12345670}, {12345671}}},
      {"TwoSharingSevenTrailingDigits", {{12345678}, {92345678}}},
      {"OneNumberTwoManufacturers", {{12345678, "KVD"}, {12345678, "ABC"}}},
      {"OneNumberTwoManufacturersOfOneHighByte", {{12345678, "KVD"}, {12345678, "KVA"}}},
      {"OneNumberTwoMedia", {{12345678, "KVD", 1, 0x04}, {12345678, "KVD", 1, kMediumWater}}},
      {"OneNumberTwoVersions", {{12345678, "KVD", 1}, {12345678, "KVD", 7}}},
      {"TheLowestAndTheHighest", {{0}, {99999999}}},
      {"TenHostile", TenHostileMeters()},
      {"TenHostileDeselectAnsweredWhileSelected", TenHostileMeters(SharedNumber::kTwoVersions),
       sim::FdReset::kAnsweredWhileSelected},
      {"Fifty", FiftyMeters()},
  };
}

class SecondaryScanOfABus : public ::testing::TestWithParam<BusCase> {};

TEST_P(SecondaryScanOfABus, FindsEveryMeterOnceAndNothingElse) {
  const BusCase& c = GetParam();
  ScanOnVirtualLine rig(Configs(c.meters, c.fdReset));
  ASSERT_TRUE(rig.ready());
  const scan::ScanResult result = rig.Secondary();
  ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
  EXPECT_EQ(Found(result), rig.Addresses())
      << "found:" << Describe(Found(result)) << "\nbus:" << Describe(rig.Addresses());
  EXPECT_EQ(result.meters.size(), c.meters.size()) << "a meter was reported twice";
  EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
  // Each with the primary address it answers at.
  std::map<scan::SecondaryAddress, std::uint8_t> primaries;
  for (std::size_t i = 0; i < rig.bus().size(); ++i) {
    const sim::MeterIdentity& meter = rig.bus().meter(i).config().meter;
    primaries[AddressOf(meter)] = meter.primaryAddress;
  }
  for (const scan::FoundMeter& meter : result.meters) {
    ASSERT_TRUE(meter.primary) << scan::AddressText(meter.address);
    EXPECT_EQ(*meter.primary, primaries[meter.address]) << scan::AddressText(meter.address);
  }
  // Deselected after each, and left deselected.
  EXPECT_EQ(result.telegrams.resets, c.meters.size());
  for (std::size_t i = 0; i < rig.bus().size(); ++i) {
    EXPECT_FALSE(rig.bus().meter(i).isSelected());
  }
  EXPECT_EQ(result.telegrams.total(), rig.line().transmitted().size());
}

INSTANTIATE_TEST_SUITE_P(Buses, SecondaryScanOfABus, ::testing::ValuesIn(BusCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the search costs on small buses, telegram by telegram. A meter found
// costs its selection, two data requests whose replies name it, the
// selection of the address they named and one more data request to the
// meter alone, and the SND_NKE that deselects it; a
// mask several meters answer costs its selection and a data request whose
// reply is garbled.
TEST(SecondaryScan, TwoMakesSharingANumberAreFoundByDefaultAByteAtATime) {
  // The manufacturer is split a byte at a time: 255 probes when the two
  // codes differ in their high byte, 2 x 255 when only the low byte tells
  // them apart, beside the eight digits the number costs.
  struct Case {
    const char* twin;
    std::uint64_t mostTelegrams;
  };
  const Case cases[] = {{"ABC", 380}, {"KVA", 640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twin);
    ScanOnVirtualLine rig(Configs({{12345678, "KVD"}, {12345678, c.twin}, {40000000}},
                                  sim::FdReset::kAlwaysAnswered));
    ASSERT_TRUE(rig.ready());
    const scan::ScanResult result = rig.Secondary();
    ASSERT_FALSE(result.lineFailure) << *result.lineFailure;
    EXPECT_EQ(Found(result), rig.Addresses()) << Describe(Found(result));
    EXPECT_TRUE(result.unresolved.empty()) << Describe(result.unresolved);
    EXPECT_LE(result.telegrams.total(), c.mostTelegrams)
        << result.telegrams.selections << " selections";
  }
}

TEST(SecondaryScan, CostsWhatTheSearchNeedsAndNoMore) {
  struct Case {
    const char* what;
    std::vector<BusMeter> meters;
    const char* mask;
    std::uint64_t selections, dataRequests;
    // The first data reply is damaged.
    bool damagedOnce = false;
  };
  const Case cases[] = {
      {"nobody", {}, "FFFFFFFFFFFFFFFF", 1, 0},
      {"one meter: found at the first probe", {{12345678}}, "FFFFFFFFFFFFFFFF", 2, 3},
      // The root, its ten parts by the last digit, two found.
      {"two numbered in a row",
       {{12345670}, {12345671}},
       "FFFFFFFFFFFFFFFF",
       1 + 10 + 2,
       1 + 2 * 3},
      // Nine silent parts: the tenth holds both, split without being asked.
      {"two whose last digits are 9",
       {{12345609}, {12345619}},
       "FFFFFFFFFFFFFFFF",
       1 + 9 + 10 + 2,
       1 + 2 * 3},
      // One damaged reply: asked again before the search widens to the media.
      {"one damaged reply", {{12345678}}, "12345678FFFFFFFF", 1 + 2, 1 + 3, true},
      // An exact mask: nothing to make sure of.
      {"an exact mask", {{12345678}}, "12345678C42E0104", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanOnVirtualLine rig(Configs(c.meters, sim::FdReset::kAlwaysAnswered));
    ASSERT_TRUE(rig.ready());
    if (c.damagedOnce) rig.bus().meter(0).InjectNext(sim::FaultKind::kBadChecksum);
    std::string error;
    const scan::ScanResult result = rig.Secondary(*scan::SecondaryMask::Parse(c.mask, &error));
    EXPECT_EQ(Found(result), rig.Addresses());
    EXPECT_EQ(result.telegrams.selections, c.selections);
    EXPECT_EQ(result.telegrams.dataRequests, c.dataRequests);
    EXPECT_EQ(result.telegrams.resets, c.meters.size());
  }
}

}  // namespace
}  // namespace kv::test
