// The primary scan against a line of simulated meters on the virtual line:
// every primary address from 0 to 250 tried once, each meter named by the
// secondary address its reply carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scan_on_virtual_line.h"

namespace kv::test {
namespace {

TEST(PrimaryScan, FindsEachMeterAtItsPrimaryAddressWithItsSecondaryAddress) {
  const std::vector<BusMeter> meters = {
      {11111111, "KVD", 1, sim::kMediumHeat, 250}, {22222222, "ABC", 3, 0x07, 1},
      {33333333, "KVD", 1, sim::kMediumHeat, 7},   {44444444, "KVD", 1, sim::kMediumHeat, 7},
      {55555555, "KVD", 1, sim::kMediumHeat, 9},   {66666666, "KVD", 1, sim::kMediumHeat, 0}};
  ScanOnVirtualLine rig(Configs(meters, sim::FdReset::kAlwaysAnswered));
  ASSERT_TRUE(rig.ready());
  rig.bus().SetFaultPlan({sim::FaultKind::kBadChecksum, 1, sim::FaultScope::kUserData}, 55555555);
  const posix::Micros start = rig.clock().Now();
  const scan::ScanResult result = rig.Primary();
  ASSERT_FALSE(result.lineFailure) << *result.lineFailure;

  std::vector<std::pair<std::uint8_t, std::string>> found;
  for (const scan::FoundMeter& m : result.meters) {
    ASSERT_TRUE(m.primary);
    found.emplace_back(*m.primary, scan::AddressText(m.address));
  }
  const std::vector<std::pair<std::uint8_t, std::string>> expected = {
      {0, "66666666C42E0104"}, {1, "2222222243040307"}, {250, "11111111C42E0104"}};
  EXPECT_EQ(found, expected);

  ASSERT_EQ(result.unresolved.size(), 2u) << Describe(result.unresolved);
  // Two meters at 7 answer SND_NKE as one, and their replies garble each other.
  EXPECT_EQ(result.unresolved[0].where, "primary address 7");
  EXPECT_EQ(result.unresolved[1].where, "primary address 9");
  for (const scan::Unresolved& u : result.unresolved) {
    EXPECT_NE(u.why.find("fail their checks"), std::string::npos) << u.why;
  }

  // SND_NKE to each address, REQ_UD2 to the five that answered and a second
  // to the three whose first reply named a meter.
  EXPECT_EQ(result.telegrams.resets, 251u);
  EXPECT_EQ(result.telegrams.dataRequests, 5u + 3u);
  EXPECT_EQ(result.telegrams.selections, 0u);
  // A silent address costs its 5-byte SND_NKE (23 ms) and the 213 ms wait.
  const posix::Micros elapsed = rig.clock().Now() - start;
  EXPECT_GE(elapsed, 251 * (23 + 213) * 1000);
  EXPECT_LT(elapsed, 251 * (23 + 213 + 41) * 1000 + 8 * 1300 * 1000);
}

TEST(PrimaryScan, EmptyLineFindsNothingAfterEveryAddress) {
  ScanOnVirtualLine rig({});
  ASSERT_TRUE(rig.ready());
  const scan::ScanResult result = rig.Primary();
  EXPECT_TRUE(result.meters.empty());
  EXPECT_TRUE(result.unresolved.empty());
  EXPECT_EQ(result.telegrams.total(), 251u);
}

}  // namespace
}  // namespace kv::test
