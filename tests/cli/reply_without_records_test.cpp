// The view of replies without walkable records: the simulated meter's fixed
// data structure and application errors read back field by field, the
// fixed structure's own medium and unit codes, and frames the view must not
// claim (damaged ones, variable data).
#include "tools/records/reply_without_records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbus/sample_telegrams.h"
#include "tools/simulator/fixed_structure_reply.h"
#include "tools/simulator/frame.h"

namespace kv::records {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps a CI byte and its data in a long frame with C field 08 and address 1, so that a test can
// choose the data byte by byte. Each test passes a frame, from here or from a ready-made builder,
// to DescribeReplyWithoutRecords and checks the view's text and JSON, or to ReadFixedStructure for
// the decoded fields. Both results test false when the frame is not claimed, so they are asserted
// before being read.
Bytes Reply(std::uint8_t ci, const Bytes& data) {
  return sim::EncodeFrame(sim::MakeLongFrame(0x08, 1, ci, data));
}

TEST(FixedStructure, ReadsTheSimulatedMetersCountersAndMedium) {
  sim::MeterIdentity meter;
  meter.identification = 31415926;
  meter.medium = 0x07;  // water: 01 in the first byte's top bits, 01 in the second's
  const Bytes reply = sim::BuildFixedStructureReply(meter, 4).frame;
  const auto fixed = ReadFixedStructure(reply);
  ASSERT_TRUE(fixed);
  // The decimal identification 31415926 comes back as a BCD word, so its hex digits are the
  // decimal ones.
  EXPECT_EQ(fixed->identification, 0x31415926u);
  EXPECT_EQ(fixed->accessNumber, 5);
  EXPECT_EQ(fixed->medium, 7);
  EXPECT_EQ(FixedUnitText(fixed->counters[0].unit), "kWh");
  EXPECT_EQ(FixedUnitText(fixed->counters[1].unit), "m3");
  // The expected counts come from the simulator for the same meter and index, so no consumption
  // figures are fixed here. With false as second argument the counter is read as BCD digits.
  EXPECT_EQ(FixedCounterText(fixed->counters[0], false), std::to_string(sim::FixedEnergyKwh(meter, 4)));
  EXPECT_EQ(FixedCounterText(fixed->counters[1], false), std::to_string(sim::FixedVolumeCubicMetres(meter, 4)));

  const auto view = DescribeReplyWithoutRecords(reply);
  ASSERT_TRUE(view);
  EXPECT_NE(view->text.find("identification 31415926, access number 5"), std::string::npos) << view->text;
  EXPECT_NE(view->text.find("medium water"), std::string::npos) << view->text;
  EXPECT_EQ(view->json["kind"], "fixed-structure");
  EXPECT_EQ(view->json["counters"][0]["value"], std::to_string(sim::FixedEnergyKwh(meter, 4)));
  EXPECT_EQ(view->json["counters"][1]["unit"], "m3");
}

// Binary counters (status bit 7), historic values (bit 6), a medium with all
// four bits set and scaled units.
TEST(FixedStructure, BinaryCountersHistoricValuesAndScaledUnits) {
  // Multi-byte fields have the least significant byte first: identification 12345678, access
  // number 09, status C0 (bits 7 and 6). The two bytes behind it hold unit codes 07 and 2D in
  // their low six bits, and their top bits, 11 and 11, join to medium 0F. The first counter is
  // 0x00002710 = 10000.
  const Bytes reply = Reply(0x73, {0x78, 0x56, 0x34, 0x12, 0x09, 0xC0, 0xC0 | 0x07, 0xC0 | 0x2D,
                                   0x10, 0x27, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  const auto view = DescribeReplyWithoutRecords(reply);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->json["mediumCode"], 0x0F);
  EXPECT_EQ(view->json["statusText"], "counters binary, historic values, no error");
  EXPECT_EQ(view->json["counters"][0]["value"], "10000");
  EXPECT_EQ(view->json["counters"][0]["unit"], "kWh \u00D7100");
  // FF FF FF FF must read as unsigned; a signed 32-bit reading would give -1.
  EXPECT_EQ(view->json["counters"][1]["value"], "4294967295");
  EXPECT_EQ(view->json["counters"][1]["unit"], "m3 \u00D710");
}

TEST(FixedStructure, CodesInWords) {
  const struct {
    std::uint8_t code;
    const char* unit;
  } kUnits[] = {{0x00, "h, min, s"}, {0x02, "Wh"},        {0x05, "kWh"},  {0x0E, "MJ"},
                {0x17, "kW"},        {0x29, "l"},         {0x35, "m3/h"}, {0x37, "m3/h \u00D7100"},
                {0x3F, "without units"}, {0x3B, "reserved (3B)"}};
  // The cast makes a failure print the code as a number, since a std::uint8_t is streamed as a
  // character.
  for (const auto& c : kUnits) EXPECT_EQ(FixedUnitText(c.code), c.unit) << int(c.code);
  EXPECT_EQ(FixedMediumText(4), "heat");
  EXPECT_EQ(FixedMediumText(0x0C), "hot water (mode 2)");
  // The digit A cannot occur in BCD, so the counter is shown as its hex digits without leading
  // zeros, and marked.
  EXPECT_EQ(FixedCounterText({0x00001A23, 5}, false), "1A23 (not BCD)");
  EXPECT_EQ(FixedCounterText({0, 5}, false), "0");
}

TEST(FixedStructure, ACutStructureSaysSoAndADamagedFrameIsNotClaimed) {
  // Five data bytes reach only to the access number. The view still claims the frame and reports
  // the cut, while ReadFixedStructure gives nothing rather than half-filled fields.
  const auto cut = DescribeReplyWithoutRecords(Reply(0x73, {0x78, 0x56, 0x34, 0x12, 0x01}));
  ASSERT_TRUE(cut);
  EXPECT_NE(cut->text.find("5 of its 16 bytes"), std::string::npos) << cut->text;
  EXPECT_FALSE(ReadFixedStructure(Reply(0x73, {0x78, 0x56, 0x34, 0x12, 0x01})));

  Bytes damaged = sim::BuildFixedStructureReply(sim::MeterIdentity{}, 0).frame;
  // The stop byte 16 is last, so the checksum is the byte before it; one flipped bit is enough to
  // make it wrong.
  damaged[damaged.size() - 2] ^= 0x01;  // checksum
  EXPECT_FALSE(DescribeReplyWithoutRecords(damaged));
}

TEST(ApplicationError, EveryCodeInWords) {
  // Code 7 has no text of its own, so it stands for the fallback that prints the code as two hex
  // digits.
  const struct {
    std::uint8_t code;
    const char* text;
  } kCases[] = {{0, "unspecified error"},         {1, "unimplemented CI field"},
                {2, "buffer too long, truncated"}, {3, "too many records"},
                {4, "premature end of record"},    {5, "more than 10 DIFEs"},
                {6, "more than 10 VIFEs"},         {8, "application busy"},
                {9, "too many readouts"},          {7, "error code 07"}};
  for (const auto& c : kCases) {
    const auto view = DescribeReplyWithoutRecords(sim::BuildApplicationErrorReply(sim::MeterIdentity{}, 0, c.code).frame);
    ASSERT_TRUE(view) << int(c.code);
    EXPECT_EQ(view->json["kind"], "application-error");
    EXPECT_EQ(view->json["errorCode"], c.code);
    EXPECT_EQ(view->json["errorText"], c.text);
    EXPECT_NE(view->text.find(c.text), std::string::npos) << view->text;
  }
  // CI 70 without a data byte is still an application error, only one with no code to name.
  const auto empty = DescribeReplyWithoutRecords(Reply(0x70, {}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->json["errorText"], "no error code");
}

TEST(ReplyWithoutRecords, MsbFirstIsNamedAndVariableDataIsNotClaimed) {
  // CI 76 alone decides here: the two data bytes form no complete header, and the reply is still
  // claimed.
  const auto msb = DescribeReplyWithoutRecords(Reply(0x76, {0x12, 0x34}));
  ASSERT_TRUE(msb);
  EXPECT_EQ(msb->json["kind"], "variable-data-msb-first");
  EXPECT_NE(msb->text.find("most significant byte first"), std::string::npos);
  EXPECT_FALSE(DescribeReplyWithoutRecords(test::SampleReply()));
}

}  // namespace
}  // namespace kv::records
