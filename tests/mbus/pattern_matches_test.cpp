// DecodeTelegram with PatternMatches: where each row found its record, and
// that asking for the matches changes nothing the decoding stores.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbus/response_decoder.h"
#include "mbus/sample_telegrams.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Cat;

Bytes Reply(std::initializer_list<Bytes> records) { return test::RspUd(Cat(records)); }

// Where the records start behind 68 L L 68 C A CI and the fixed data header.
constexpr std::size_t kFirstRecord = 19;

const Bytes kEnergyRecord = {0x0E, 0x06, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00};

TEST(PatternMatches, SampleReplyMatchesEveryRecordWhereItStands) {
  const Bytes reply = test::SampleReply();
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  ASSERT_EQ(DecodeTelegram(reply, slots, std::nullopt, matches), 1);
  const auto& records = test::SampleRecords();
  ASSERT_EQ(matches.count, records.size());

  std::size_t offset = kFirstRecord;
  for (std::size_t r = 0; r < records.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r + 1));
    const test::SampleRecord& record = records[r];
    const PatternMatch& match = matches.rows[r];
    EXPECT_EQ(match.position, offset);
    // The value is the record's last bytes.
    EXPECT_EQ(match.valueAt + match.valueSize, offset + record.bytes.size());
    EXPECT_EQ(match.dateText, record.kind == test::SlotKind::kText);
    EXPECT_EQ(match.slot, record.slot);
    EXPECT_TRUE(match.stored);
    offset += record.bytes.size();
  }
}

TEST(PatternMatches, LaggingCursorShowsTwoRowsOnOneRecord) {
  // Two unknown records (9 bytes) in front of the energy record: the volume
  // row searches from inside them and finds the energy record again.
  const Bytes reply = Reply({{0x04, 0x13, 0x11, 0x11, 0x11, 0x11}, {0x01, 0x7F, 0x22}, kEnergyRecord});
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  ASSERT_EQ(DecodeTelegram(reply, slots, std::nullopt, matches), 1);
  ASSERT_EQ(matches.count, 2u);
  const std::size_t energyAt = kFirstRecord + 9;
  EXPECT_EQ(matches.rows[0].position, energyAt);
  EXPECT_EQ(matches.rows[0].slot, 1);
  EXPECT_EQ(matches.rows[1].position, energyAt);
  EXPECT_EQ(matches.rows[1].slot, 3);
  EXPECT_EQ(matches.rows[1].valueAt, energyAt + 2);
  EXPECT_EQ(matches.rows[1].valueSize, 6);
  EXPECT_FALSE(matches.rows[1].dateText);
}

TEST(PatternMatches, RecordWithoutANumberIsMatchedButNotStored) {
  // Digit A in the volume flow; a fabrication number where the power stands
  // scales past a float.
  const Bytes reply = Reply({{0x0B, 0x3B, 0x5A, 0x02, 0x00}, {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}});
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  ASSERT_EQ(DecodeTelegram(reply, slots, std::nullopt, matches), 1);
  ASSERT_EQ(matches.count, 2u);
  EXPECT_EQ(matches.rows[0].slot, 9);
  EXPECT_EQ(matches.rows[0].position, kFirstRecord);
  EXPECT_FALSE(matches.rows[0].stored);
  EXPECT_EQ(matches.rows[1].slot, 10);
  EXPECT_EQ(matches.rows[1].position, kFirstRecord + 5);
  EXPECT_FALSE(matches.rows[1].stored);
  EXPECT_EQ(slots.freshFlags[9] + slots.freshFlags[10], 0);
}

TEST(PatternMatches, RefusedReplyHasNone) {
  Bytes reply = test::SampleReply();
  reply[reply.size() - 2] ^= 0x01;
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  matches.count = 5;
  EXPECT_EQ(DecodeTelegram(reply, slots, std::nullopt, matches), 0);
  EXPECT_EQ(matches.count, 0u);
}

// Both forms on the same replies: the sample with bytes changed at random,
// and re-framed so that most of them still verify.
TEST(PatternMatches, AskingForMatchesStoresWhatTheDriversDecodingStores) {
  std::mt19937 random(15);
  const Bytes sample = test::SampleReply();
  for (int i = 0; i < 2000; ++i) {
    Bytes reply = sample;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int c = 0; c < changes; ++c) {
      reply[7 + random() % (reply.size() - 9)] = static_cast<std::uint8_t>(random());
    }
    if (i % 2 == 0) reply = test::LongFrame(0x08, 0x05, 0x72, std::span(reply).subspan(7, reply.size() - 9));

    MeterSlots plain = InitialMeterSlots();
    MeterSlots traced = InitialMeterSlots();
    PatternMatches matches;
    const int result = DecodeTelegram(reply, plain);
    ASSERT_EQ(DecodeTelegram(reply, traced, std::nullopt, matches), result) << "reply " << i;
    ASSERT_EQ(std::memcmp(&plain, &traced, sizeof plain), 0) << "reply " << i;
    for (std::size_t m = 0; m < matches.count; ++m) {
      ASSERT_LT(matches.rows[m].valueAt + matches.rows[m].valueSize, reply.size()) << "reply " << i;
      ASSERT_GE(matches.rows[m].position, kFirstRecord) << "reply " << i;
    }
  }
}

}  // namespace
}  // namespace kv
