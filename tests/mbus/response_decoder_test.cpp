#include "mbus/response_decoder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbus/sample_telegrams.h"
#include "mbus/slot_differences.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Cat;

// A complete, correct RSP_UD frame carrying `records`.
Bytes Reply(std::initializer_list<Bytes> records) { return test::RspUd(Cat(records)); }

Bytes Prefix(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

using test::SameBits;
using test::SlotDifferences;

void SetText(MeterSlots& slots, std::size_t n, const char* text) {
  std::memcpy(slots.dateTexts[n], text, std::strlen(text) + 1);
}

// The slots after the sample reply was decoded and every register delivered:
// values everywhere, no fresh flag.
void DeliveredSample(MeterSlots& slots) {
  slots = test::SampleReplySlots();
  for (auto& flag : slots.freshFlags) flag = 0;
  for (auto& flag : slots.dateFreshFlags) flag = 0;
}

struct DecodeCase {
  std::string name;
  Bytes reply;
  int result;
  // Applied to the slots as they were before decoding: what decoding changes.
  std::function<void(MeterSlots&)> changes;
  // The slots before decoding, from the initial state; none: the initial state.
  std::function<void(MeterSlots&)> before = nullptr;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

void Nothing(MeterSlots&) {}

const Bytes kEnergyRecord = {0x0E, 0x06, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00};
const Bytes kFlowTemperatureRecord = {0x02, 0x59, 0x29, 0x09};
constexpr float kFlowTemperature = 0x1.773332p+4f;  // 2345 × 0.01f = 23.4499989, not 23.4500008

// How the decoder behaves on the layouts a meter's reply can have.
const DecodeCase kReplyLayoutCases[] = {
    {"EnergyInKilowattHours", Reply({kEnergyRecord}), 1,
     [](MeterSlots& s) {
       s.floatValues[1] = 123456.0f;
       s.unitFactors[1] = 1000;
       s.freshFlags[1] = 1;
     }},
    {"EnergyInTensOfWattHours", Reply({{0x0E, 0x04, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}}), 1,
     [](MeterSlots& s) {
       s.floatValues[1] = 1234560.0f;
       s.unitFactors[1] = 1;
       s.freshFlags[1] = 1;
     }},
    {"EnergyVifAboveItsRangeKeepsTheKilowattHourBranch", Reply({{0x0E, 0x0F, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}}),
     1,
     [](MeterSlots& s) {
       s.floatValues[1] = 1.23456e14f;
       s.unitFactors[1] = 1000;
       s.freshFlags[1] = 1;
     }},
    {"VolumeBehindTheEnergyIsFoundByTheVolumeRow",
     Reply({kEnergyRecord, {0x0E, 0x14, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}}), 1,
     [](MeterSlots& s) {
       s.floatValues[1] = 123456.0f;
       s.unitFactors[1] = 1000;
       s.freshFlags[1] = 1;
       s.floatValues[3] = 12340.0f;
       s.unitFactors[3] = 1000;
       s.freshFlags[3] = 1;
     }},
    {"FlowAndReturnTemperature", Reply({kFlowTemperatureRecord, {0x02, 0x5D, 0x38, 0xFF}}), 1,
     [](MeterSlots& s) {
       s.floatValues[6] = kFlowTemperature;
       s.floatValues[7] = -2.0f;
       s.unitFactors[6] = s.unitFactors[7] = 1;
       s.freshFlags[6] = s.freshFlags[7] = 1;
     }},
    {"VolumeFlowInLitresPerHour", Reply({{0x0B, 0x3B, 0x50, 0x02, 0x00}}), 1,
     [](MeterSlots& s) {
       s.floatValues[9] = 250.0f;
       s.unitFactors[9] = 1;
       s.freshFlags[9] = 1;
     }},
    {"VolumeFlowInCubicMetresPerHour", Reply({{0x0B, 0x3E, 0x50, 0x02, 0x00}}), 1,
     [](MeterSlots& s) {
       s.floatValues[9] = 250.0f;
       s.unitFactors[9] = 1000;
       s.freshFlags[9] = 1;
     }},
    {"DateAndDateTime", Reply({{0x82, 0x04, 0x6C, 0x3F, 0x1C}, {0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}}), 1,
     [](MeterSlots& s) {
       SetText(s, 0, "09-12-31");
       SetText(s, 4, "09-12-31 23:59");
       s.dateFreshFlags[0] = s.dateFreshFlags[4] = 1;
     }},
    {"FrameOfTheHeaderAloneHoldsNoRecord", Reply({}), 1, Nothing, DeliveredSample},
    {"RecordInFrontOfTheCursorIsNotSeen",
     test::LongFrame(0x08, 0x05, 0x72,
                     Cat({Bytes(test::kSampleHeader.begin(), test::kSampleHeader.end() - 1),
                          {0x0B, 0x79, 0x56, 0x34, 0x12}})),
     1, Nothing},
    {"ZeroByteBeforeTheFirstStartByte", Cat({{0x00}, test::SampleReply()}), 0, Nothing, DeliveredSample},
    {"NoStartByte", {0xE5, 0x10, 0x5B, 0xFD, 0x58, 0x16}, 0, Nothing, DeliveredSample},
    {"EmptyReply", {}, 0, Nothing},
    {"GarbageBeforeTheStart", Cat({{0xFF, 0xE5}, test::SampleReply()}), 1,
     [](MeterSlots& s) { s = test::SampleReplySlots(); }},
    // An unknown record whose value holds a zero ends every window that
    // starts at the cursor, which stays in front of it.
    {"ZeroInAnUnknownRecordHidesTheRecordsBehindIt", Reply({{0x03, 0x13, 0x10, 0x00, 0x00}, kFlowTemperatureRecord}),
     1, Nothing},
    {"UnknownRecordWithoutZeroLetsTheSearchReachBehindIt",
     Reply({{0x03, 0x13, 0x11, 0x11, 0x11}, kFlowTemperatureRecord}), 1,
     [](MeterSlots& s) {
       s.floatValues[6] = kFlowTemperature;
       s.unitFactors[6] = 1;
       s.freshFlags[6] = 1;
     }},
    // The cursor lags 9 bytes behind the energy record, so the volume row
    // finds the same 0E record and decodes it again with its own rule.
    {"UnknownRecordsLetEnergyAndVolumeRowsDecodeOneRecord",
     Reply({{0x04, 0x13, 0x11, 0x11, 0x11, 0x11}, {0x01, 0x7F, 0x22}, kEnergyRecord}), 1,
     [](MeterSlots& s) {
       s.floatValues[1] = 123456.0f;
       s.unitFactors[1] = 1000;
       s.freshFlags[1] = 1;
       s.floatValues[3] = 0x1.9e3fe6p-17f;  // 123456 × 10^-10 (VIF 06 under the volume rule)
       s.unitFactors[3] = 1;
       s.freshFlags[3] = 1;
     }},
};

// The decoder's guarantees beyond the historical behaviour: no read outside
// the frame's data, EN 13757-3 signs, date flags, verified frames only.
const DecodeCase kRobustnessCases[] = {
    // The identification record runs into the checksum; its row must not
    // move the cursor, or the flow temperature in front of it would be
    // missed, nor read the checksum and stop byte as value bytes.
    {"RecordCutByTheEndOfTheDataIsNotFound", Reply({kFlowTemperatureRecord, {0x0B, 0x79, 0x56, 0x34}}), 1,
     [](MeterSlots& s) {
       s.floatValues[6] = kFlowTemperature;
       s.freshFlags[6] = 1;
     },
     DeliveredSample},
    {"ValueEndingAtTheLastDataByteIsFound", Reply({{0x0B, 0x79, 0x21, 0x43, 0x65}}), 1,
     [](MeterSlots& s) {
       s.intValues[0] = 654321;
       s.unitFactors[0] = 1;
       s.freshFlags[0] = 1;
     },
     DeliveredSample},
    {"SignDigitFMakesValuesNegative",
     Reply({{0x0E, 0x06, 0x56, 0x34, 0x12, 0x01, 0x00, 0xF0},
            {0x0B, 0x3B, 0x50, 0x02, 0xF0},
            {0x0C, 0x2B, 0x00, 0x15, 0x00, 0xF0},
            {0x0B, 0xFD, 0x17, 0x01, 0x00, 0xF0}}),
     1,
     [](MeterSlots& s) {
       s.floatValues[1] = -1123456.0f;
       s.unitFactors[1] = 1000;
       s.floatValues[9] = -250.0f;
       s.unitFactors[9] = 1;
       s.floatValues[10] = -1500.0f;
       s.unitFactors[10] = 1;
       s.intValues[21] = -1;
       s.freshFlags[1] = s.freshFlags[9] = s.freshFlags[10] = s.freshFlags[21] = 1;
     }},
    // The volume flow's digit A gives no number: the slot keeps its old value
    // (not the identification number decoded before it), and the cursor
    // still moves past the record, so the power record is found behind the
    // flow record's zero byte.
    {"InvalidDigitGivesNoNumberButPassesTheRecord",
     Reply({{0x0B, 0x79, 0x21, 0x43, 0x65}, {0x0B, 0x3B, 0x5A, 0x02, 0x00}, {0x0C, 0x2B, 0x75, 0x00, 0x00, 0x00}}), 1,
     [](MeterSlots& s) {
       s.intValues[0] = 654321;
       s.freshFlags[0] = 1;
       s.floatValues[10] = 75.0f;
       s.freshFlags[10] = 1;
     },
     DeliveredSample},
    {"InvalidDigitInTheLowHalfOfTwelveDigits",
     Reply({{0x0E, 0x06, 0x56, 0x34, 0xF2, 0x00, 0x00, 0x00}, {0x4E, 0x06, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00}}), 1,
     Nothing, DeliveredSample},
    {"FlagBitsAboveHourAndMinuteAreNotPrinted", Reply({{0x04, 0x6D, 0xBB, 0xF7, 0x3F, 0x1C}}), 1,
     [](MeterSlots& s) {
       SetText(s, 4, "09-12-31 23:59");
       s.dateFreshFlags[4] = 1;
     }},
    {"WrongChecksumDecodesNothing",
     [] {
       Bytes reply = test::SampleReply();
       reply[reply.size() - 2] ^= 0x01;
       return reply;
     }(),
     0, Nothing, DeliveredSample},
    {"WrongStopByteDecodesNothing",
     [] {
       Bytes reply = test::SampleReply();
       reply.back() = 0x17;
       return reply;
     }(),
     0, Nothing},
    {"BytesBehindACorrectFrame", Cat({test::SampleReply(), {0xE5, 0x00}}), 1,
     [](MeterSlots& s) { s = test::SampleReplySlots(); }},
    {"BytesBehindAWrongFrame",
     [] {
       Bytes reply = Cat({test::SampleReply(), {0xE5}});
       reply[reply.size() - 3] ^= 0x80;
       return reply;
     }(),
     0, Nothing},
    // Bytes lost on the line: what arrived cannot be checked, so nothing of
    // it is a reading.
    {"FrameCutAt170BytesDecodesNothing", Prefix(test::SampleReply(), 170), 0, Nothing, DeliveredSample},
    {"FrameCutBeforeItsStopByteDecodesNothing", Prefix(test::SampleReply(), 216), 0, Nothing, DeliveredSample},
    {"FrameWithALostByteDecodesNothing",
     [] {
       Bytes reply = test::SampleReply();
       reply.erase(reply.begin() + 100);
       return reply;
     }(),
     0, Nothing, DeliveredSample},
    // A damaged head: the frame's end is unknown, so is its checksum. With a
    // value byte damaged as well, decoding it would deliver that value.
    {"DamagedSecondLengthFieldDecodesNothing",
     [] {
       Bytes reply = test::SampleReply();
       reply[2] ^= 0x01;
       reply[30] ^= 0x01;
       return reply;
     }(),
     0, Nothing, DeliveredSample},
    {"DamagedSecondStartByteDecodesNothing",
     [] {
       Bytes reply = test::SampleReply();
       reply[3] = 0x69;
       reply[30] ^= 0x01;
       return reply;
     }(),
     0, Nothing, DeliveredSample},
    // Noise behind a frame that has no digital input record is not read as
    // one.
    {"RecordsBehindTheFrameAreNotRead",
     [] {
       Bytes records = test::SampleRecordBytes();
       records.resize(records.size() - 7);
       return Cat({Reply({records}), {0x0C, 0xFD, 0x1B, 0x99, 0x99, 0x99, 0x99}});
     }(),
     1,
     [](MeterSlots& s) {
       s = test::SampleReplySlots();
       s.intValues[23] = 0;
       s.freshFlags[23] = 0;
     }},
    // Nor are the checksum and stop byte: here they would complete the
    // digital input record.
    {"ChecksumAndStopByteAreNotRead",
     [] {
       Bytes records = test::SampleRecordBytes();
       records.resize(records.size() - 2);
       return Reply({records});
     }(),
     1,
     [](MeterSlots& s) {
       s = test::SampleReplySlots();
       s.intValues[23] = 0;
       s.freshFlags[23] = 0;
     }},
    // A fabrication number record (VIF 78) where the power stands: the power
    // rule would scale it by 10^74, past any float.
    {"ValueScaledPastAFloatIsNotStored",
     Reply({{0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}, {0x82, 0x04, 0x6C, 0x3F, 0x1C}}), 1,
     [](MeterSlots& s) {
       SetText(s, 0, "09-12-31");
       s.dateFreshFlags[0] = 1;
     },
     DeliveredSample},
};

class DecodeTelegramCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTelegramCases, GivesTheExpectedSlots) {
  const DecodeCase& c = GetParam();
  MeterSlots slots = InitialMeterSlots();
  if (c.before) c.before(slots);
  MeterSlots expected = slots;
  c.changes(expected);

  EXPECT_EQ(DecodeTelegram(c.reply, slots), c.result);
  EXPECT_EQ(SlotDifferences(slots, expected), "");
}

std::string CaseName(const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(ReplyLayouts, DecodeTelegramCases, testing::ValuesIn(kReplyLayoutCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Robustness, DecodeTelegramCases, testing::ValuesIn(kRobustnessCases), CaseName);

TEST(DecodeTelegram, FullReplyOfTheSampleMeterFillsEverySlot) {
  const Bytes reply = test::SampleReply();
  ASSERT_EQ(reply.size(), 217u);
  ASSERT_EQ(test::SampleRecordBytes().size(), 196u);

  MeterSlots slots = InitialMeterSlots();
  ASSERT_EQ(DecodeTelegram(reply, slots), 1);

  for (const test::SampleRecord& record : test::SampleRecords()) {
    const std::size_t n = record.slot;
    switch (record.kind) {
      case test::SlotKind::kFloat:
        EXPECT_TRUE(SameBits(slots.floatValues[n], record.floatValue))
            << "PARA" << n << " = " << std::setprecision(9) << slots.floatValues[n] << ", expected "
            << record.floatValue;
        EXPECT_EQ(slots.freshFlags[n], 1) << "PARA" << n;
        break;
      case test::SlotKind::kInteger:
        EXPECT_EQ(slots.intValues[n], record.intValue) << "PARA" << n;
        EXPECT_EQ(slots.freshFlags[n], 1) << "PARA" << n;
        break;
      case test::SlotKind::kText:
        EXPECT_STREQ(slots.dateTexts[n], record.text.c_str()) << "Time" << n;
        EXPECT_EQ(slots.dateFreshFlags[n], 1) << "Time" << n;
        break;
    }
    if (record.kind != test::SlotKind::kText) {
      EXPECT_EQ(slots.unitFactors[n], record.unitFactor.value_or(0)) << "Unit" << n;
    }
  }
  // Nothing else was touched: the float slots of the integer registers, the
  // unused registers, listPending.
  EXPECT_EQ(SlotDifferences(slots, test::SampleReplySlots()), "");
}

// Decodes a copy of `reply` in a heap block of exactly its size, so that the
// address sanitizer reports any read behind the last byte.
int DecodeExactCopy(const Bytes& reply, std::size_t size, MeterSlots& slots,
                    std::optional<std::uint32_t> selected = std::nullopt) {
  const auto copy = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(copy.get(), reply.data(), size);
  return DecodeTelegram({copy.get(), size}, slots, selected);
}

TEST(DecodeTelegram, OnlyTheWholeIntactReplyDecodes) {
  const Bytes intact = test::SampleReply();
  Bytes wrongChecksum = intact;
  wrongChecksum[intact.size() - 2] ^= 0x5A;
  Bytes wrongStop = intact;
  wrongStop.back() = 0x00;

  const Bytes* const variants[] = {&intact, &wrongChecksum, &wrongStop};
  for (std::size_t variant = 0; variant < std::size(variants); ++variant) {
    const Bytes* reply = variants[variant];
    for (std::size_t size = 0; size <= reply->size(); ++size) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << ", first " << size << " bytes");
      MeterSlots slots = InitialMeterSlots();
      const bool decoded = size == reply->size() && reply == &intact;
      const MeterSlots expected = decoded ? test::SampleReplySlots() : slots;

      EXPECT_EQ(DecodeExactCopy(*reply, size, slots), decoded ? 1 : 0);
      EXPECT_EQ(SlotDifferences(slots, expected), "");
    }
  }
}

TEST(DecodeTelegram, FixedDataHeaderMustNameTheSelectedMeter) {
  // The sample header carries 12345678; frames with the short header (CI 7A)
  // or none (CI 78) name no meter and are decoded as they stand.
  const Bytes records = test::SampleRecordBytes();
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<std::uint32_t> selected;
    int result;
  };
  const Case cases[] = {
      {"selected meter", test::SampleReply(), 0x12345678, 1},
      {"no meter named", test::SampleReply(), std::nullopt, 1},
      {"another meter", test::SampleReply(), 0x87654321, 0},
      {"one digit off", test::SampleReply(), 0x12345679, 0},
      {"short header", test::RspUdShortHeader(records), 0x87654321, 1},
      {"no data header", test::RspUdNoHeader(records), 0x87654321, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeterSlots slots = InitialMeterSlots();
    EXPECT_EQ(DecodeTelegram(c.reply, slots, c.selected), c.result);
    EXPECT_EQ(SlotDifferences(slots, c.result == 1 ? test::SampleReplySlots() : InitialMeterSlots()), "");
  }
}

TEST(DecodeTelegram, RecordsStartBehindTheHeaderTheCiFieldAnnounces) {
  // The sample meter's records in each layout of variable data, under each
  // C field of an RSP_UD (access demand and data flow bits set or clear):
  // every value as the meter sent it. Read from the fixed header's end, the
  // CI 78 records would be read 12 bytes late, a volume taken for an energy.
  const Bytes records = test::SampleRecordBytes();
  const struct {
    const char* name;
    Bytes reply;
  } layouts[] = {
      {"CI 72, fixed header", test::SampleReply()},
      {"CI 7A, short header", test::RspUdShortHeader(records)},
      {"CI 78, no header", test::RspUdNoHeader(records)},
  };
  for (const auto& layout : layouts) {
    for (const std::uint8_t c : {0x08, 0x18, 0x28, 0x38}) {
      SCOPED_TRACE(testing::Message() << layout.name << ", C " << std::hex << int{c});
      Bytes reply = layout.reply;
      reply[4] = c;
      reply[reply.size() - 2] = static_cast<std::uint8_t>(reply[reply.size() - 2] + c - 0x08);
      MeterSlots slots = InitialMeterSlots();
      EXPECT_EQ(DecodeExactCopy(reply, reply.size(), slots), 1);
      EXPECT_EQ(SlotDifferences(slots, test::SampleReplySlots()), "");
    }
  }
}

TEST(DecodeTelegram, IntactFramesThatAreNoReadableReplyDecodeNothing) {
  // A master's SND_UD that sets a meter's volumes and its clock: 12 bytes of
  // records, then the date and time, where a reply's first record would
  // stand behind a fixed header.
  const Bytes setClock = {0x0C, 0x13, 0x11, 0x11, 0x11, 0x11, 0x0C, 0x14, 0x22, 0x22, 0x22, 0x22,
                          0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C};
  const Bytes header(test::kSampleHeader.begin(), test::kSampleHeader.end());
  const Bytes headerAndRecords = Cat({header, test::SampleRecordBytes()});
  const struct {
    const char* name;
    Bytes reply;
  } cases[] = {
      {"SND_UD setting the clock", test::LongFrame(0x53, 0x05, 0x51, setClock)},
      {"SND_UD with the frame count bit", test::LongFrame(0x73, 0x05, 0x51, setClock)},
      {"SND_UD with a reply's CI field", test::LongFrame(0x53, 0x05, 0x72, headerAndRecords)},
      {"RSP_UD with a master's CI field", test::LongFrame(0x08, 0x05, 0x51, setClock)},
      {"C field with the primary bit", test::LongFrame(0x48, 0x05, 0x72, headerAndRecords)},
      {"C field with the top bit", test::LongFrame(0x88, 0x05, 0x72, headerAndRecords)},
      {"CI 73, fixed data structure", test::LongFrame(0x08, 0x05, 0x73, headerAndRecords)},
      {"CI 76, most significant byte first", test::LongFrame(0x08, 0x05, 0x76, headerAndRecords)},
      {"CI 70, application error", test::LongFrame(0x08, 0x05, 0x70, Bytes{0x01})},
      {"L of 0", {0x68, 0x00, 0x00, 0x68, 0x00, 0x16}},
      {"L of 1", {0x68, 0x01, 0x01, 0x68, 0x08, 0x08, 0x16}},
      {"L of 2", {0x68, 0x02, 0x02, 0x68, 0x08, 0x05, 0x0D, 0x16}},
      {"fixed header cut short", test::LongFrame(0x08, 0x05, 0x72, std::span(header).first(11))},
      {"short header cut short", test::LongFrame(0x08, 0x05, 0x7A, std::span(header).subspan(8, 3))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::optional<std::uint32_t> selected : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0x12345678}}) {
      MeterSlots slots;
      DeliveredSample(slots);
      const MeterSlots before = slots;
      EXPECT_EQ(DecodeExactCopy(c.reply, c.reply.size(), slots, selected), 0);
      EXPECT_EQ(SlotDifferences(slots, before), "");
    }
  }
  // The shortest frames that are a reply: C, A and CI 78 with no record, and
  // the fixed header with none.
  for (const Bytes& empty : {test::RspUdNoHeader({}), test::RspUd({})}) {
    MeterSlots slots;
    DeliveredSample(slots);
    const MeterSlots before = slots;
    EXPECT_EQ(DecodeExactCopy(empty, empty.size(), slots), 1);
    EXPECT_EQ(SlotDifferences(slots, before), "");
  }
}

TEST(DecodeTelegram, FramesOfEveryPrefixOfTheRecordsDecodeTheirWholeRecords) {
  // The frame's data ends inside a record as often as not: such a record is
  // not there, and no byte behind the data is read for it.
  const Bytes records = test::SampleRecordBytes();
  for (std::size_t count = 0; count <= records.size(); ++count) {
    SCOPED_TRACE(testing::Message() << "first " << count << " record bytes");
    const Bytes reply = test::RspUd(std::span(records).first(count));
    MeterSlots slots = InitialMeterSlots();
    MeterSlots expected = slots;
    test::SampleRecordsWithin(count, expected);

    EXPECT_EQ(DecodeExactCopy(reply, reply.size(), slots), 1);
    EXPECT_EQ(SlotDifferences(slots, expected), "");
  }
}

TEST(DecodeTelegram, ArbitraryRepliesStayInsideTheReplyAndTheUsedSlots) {
  // Bytes that open the searched records, zeros and sign digits, so that many
  // rows match somewhere, often at the very end of the reply.
  const std::uint8_t alphabet[] = {0x00, 0x0B, 0x0C, 0x0E, 0x4E, 0x8E, 0x4B, 0x02, 0x59, 0x5D, 0x61, 0x82, 0x04,
                                   0x6C, 0x6D, 0x8C, 0xCC, 0x05, 0x44, 0x8B, 0x01, 0x84, 0x9B, 0x94, 0x26, 0x7A,
                                   0xFD, 0x17, 0x1B, 0x08, 0x0C, 0xC2, 0x79, 0xF0, 0x99, 0x12, 0x68, 0x16};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  MeterSlots untouched = InitialMeterSlots();
  for (int i = 0; i < 4000; ++i) {
    Bytes reply(19 + next() % 100);
    for (auto& byte : reply) byte = next() % 4 == 0 ? static_cast<std::uint8_t>(next()) : alphabet[next() % sizeof alphabet];
    reply[0] = 0x68;
    if (i % 2 == 0) reply = test::LongFrame(0x08, 0x05, 0x72, std::span(reply).subspan(7));

    MeterSlots slots = InitialMeterSlots();
    DecodeExactCopy(reply, reply.size(), slots);
    // Beyond the registers in use, nothing may change.
    for (std::size_t n = 0; n < kValueRegisterCount; ++n) {
      slots.floatValues[n] = 0;
      slots.intValues[n] = slots.unitFactors[n] = slots.freshFlags[n] = 0;
    }
    for (std::size_t n = 0; n < kDateRegisterCount; ++n) {
      std::memset(slots.dateTexts[n], 0, kDateTextSize);
      slots.dateFreshFlags[n] = 0;
    }
    ASSERT_EQ(SlotDifferences(slots, untouched), "") << "reply " << i;
  }
}

TEST(DecodeTelegram, SlotsOfRecordsMissingFromANewReplyStayFresh) {
  MeterSlots slots = InitialMeterSlots();
  ASSERT_EQ(DecodeTelegram(test::SampleReply(), slots), 1);
  const MeterSlots first = slots;
  ASSERT_EQ(DecodeTelegram(Reply({kFlowTemperatureRecord}), slots), 1);

  MeterSlots expected = first;
  expected.floatValues[6] = kFlowTemperature;
  EXPECT_EQ(SlotDifferences(slots, expected), "");
}

}  // namespace
}  // namespace kv
