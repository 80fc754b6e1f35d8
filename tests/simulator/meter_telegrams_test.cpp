// What a simulated meter answers REQ_UD2 with beyond the single CI 72
// readout: a readout of several telegrams fetched with the frame-count bit,
// the fixed data structure (CI 73) and the application error (CI 70).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "simulator/hex_bytes.h"
#include "tools/simulator/frame_parser.h"
#include "tools/simulator/meter_slave.h"

namespace kv::sim {
namespace {

using test::Hex;
using Bytes = std::vector<std::uint8_t>;

const Bytes kReqUd2Fcb0 = Hex("10 5B 01 5C 16");
const Bytes kReqUd2Fcb1 = Hex("10 7B 01 7C 16");
const Bytes kReqUd2NoFcv = Hex("10 4B 01 4C 16");
const Bytes kSndNke = Hex("10 40 01 41 16");

struct Telegram {
  Frame frame;
  std::vector<std::uint32_t> storages;  // of its records, in order
  bool moreFollow = false;              // its last record is DIF 1F
};

// Walks the records behind the 12-byte header the way EN 13757-3 lays them
// out: DIF (storage bit 6, extension bit 7), DIFEs (four storage bits each),
// VIF, and the value by the DIF's data field. Only the data fields the
// meters use are known here.
std::optional<Telegram> Parse(const Answer& answer) {
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(answer.bytes);
  if (frames.size() != 1 || frames[0].controlInfo != 0x72) return std::nullopt;
  Telegram telegram{frames[0], {}, false};
  const Bytes& data = telegram.frame.data;
  std::size_t at = 12;
  while (at < data.size()) {
    const std::uint8_t dif = data[at++];
    if (dif == 0x1F) {
      telegram.moreFollow = true;
      if (at != data.size()) return std::nullopt;  // 1F ends the records
      break;
    }
    std::uint32_t storage = (dif >> 6) & 1;
    bool extended = (dif & 0x80) != 0;
    for (int shift = 1; extended && at < data.size(); shift += 4) {
      storage |= static_cast<std::uint32_t>(data[at] & 0x0F) << shift;
      extended = (data[at++] & 0x80) != 0;
    }
    while (at < data.size() && (data[at++] & 0x80) != 0) {  // VIF and VIFEs
    }
    static constexpr std::size_t kSizes[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};
    at += kSizes[dif & 0x0F];
    telegram.storages.push_back(storage);
  }
  return telegram;
}

SlaveConfig ThreeTelegrams() {
  SlaveConfig config;
  config.telegrams = 3;
  return config;
}

Answer Request(MeterSlave& meter, const Bytes& request) {
  std::vector<Answer> answers = meter.OnBytes(request);
  EXPECT_EQ(answers.size(), 1u);
  return answers.empty() ? Answer{} : answers[0];
}

// The driver's one telegram first, then two of historic values, each asked
// for with the FCB toggled; the same FCB again gets the same bytes.
TEST(MultiTelegramReadout, IsReadWholeWithTheFcbToggledAndRepeatedOnAnUnchangedOne) {
  MeterSlave meter(ThreeTelegrams());
  const Answer first = Request(meter, kReqUd2Fcb0);
  const std::optional<Telegram> one = Parse(first);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->moreFollow);
  EXPECT_EQ(first.telegram, 1u);
  ASSERT_TRUE(first.readings) << "the first telegram carries the driver's registers";
  const Bytes driverFrame = BuildReadout(meter.config().meter, 0).frame;
  FrameParser parser;
  const Bytes driverData = parser.Feed(driverFrame).at(0).data;
  EXPECT_EQ(Bytes(one->frame.data.begin(), one->frame.data.end() - 1), driverData)
      << "the driver's record set, with 1F behind it";

  const Answer second = Request(meter, kReqUd2Fcb1);
  const Answer repeated = Request(meter, kReqUd2Fcb1);
  const Answer third = Request(meter, kReqUd2Fcb0);
  EXPECT_EQ(repeated.bytes, second.bytes) << "an unchanged FCB repeats the last telegram";
  EXPECT_EQ(second.telegram, 2u);
  EXPECT_EQ(third.telegram, 3u);
  EXPECT_FALSE(second.readings || third.readings);

  const std::optional<Telegram> two = Parse(second);
  const std::optional<Telegram> three = Parse(third);
  ASSERT_TRUE(two && three);
  EXPECT_TRUE(two->moreFollow);
  EXPECT_FALSE(three->moreFollow) << "the last telegram ends without 1F";
  EXPECT_EQ(two->storages, (std::vector<std::uint32_t>{32, 32, 33, 33, 34, 34, 35, 35}));
  EXPECT_EQ(three->storages, (std::vector<std::uint32_t>{36, 36, 37, 37, 38, 38, 39, 39}));
  for (const Telegram* t : {&*one, &*two, &*three}) {
    EXPECT_EQ(Bytes(t->frame.data.begin(), t->frame.data.begin() + 8),
              Bytes(driverData.begin(), driverData.begin() + 8))
        << "every telegram names the meter";
  }
  EXPECT_NE(one->frame.data[8], two->frame.data[8]) << "each telegram has its access number";
  EXPECT_NE(two->frame.data[8], three->frame.data[8]);

  const Answer next = Request(meter, kReqUd2Fcb1);
  EXPECT_EQ(next.telegram, 1u) << "after the last telegram a new readout begins";
  EXPECT_NE(next.bytes, first.bytes) << "with fresh values";
  EXPECT_EQ(meter.counters().readouts, 4u) << "the repeat was no new telegram";
}

TEST(MultiTelegramReadout, SndNkeAndASelectionStartTheReadoutOver) {
  struct Case {
    const char* name;
    Bytes reset;
  };
  for (const Case& c : {Case{"SND_NKE", kSndNke}, Case{"selection", test::kSelect12345678}}) {
    SCOPED_TRACE(c.name);
    MeterSlave meter(ThreeTelegrams());
    EXPECT_EQ(Request(meter, kReqUd2Fcb0).telegram, 1u);
    EXPECT_EQ(Request(meter, kReqUd2Fcb1).telegram, 2u);
    EXPECT_EQ(Request(meter, c.reset).bytes, Hex("E5"));
    const Answer after = Request(meter, kReqUd2Fcb1);
    EXPECT_EQ(after.telegram, 1u) << "whatever the FCB";
    EXPECT_TRUE(after.readings);
    EXPECT_EQ(Request(meter, kReqUd2Fcb1).bytes, after.bytes) << "and the FCB counts from there";
  }
}

// FCV clear: the FCB means nothing, so nothing is repeated. A meter of one
// telegram keeps answering every request with fresh data, as masters that
// never toggle the bit expect.
TEST(MultiTelegramReadout, WithoutAValidFcbOrWithOneTelegramEveryRequestGetsTheNext) {
  MeterSlave several(ThreeTelegrams());
  EXPECT_EQ(Request(several, kReqUd2NoFcv).telegram, 1u);
  EXPECT_EQ(Request(several, kReqUd2NoFcv).telegram, 2u);
  EXPECT_EQ(Request(several, kReqUd2NoFcv).telegram, 3u);

  MeterSlave one;
  const Answer first = Request(one, kReqUd2Fcb0);
  const Answer second = Request(one, kReqUd2Fcb0);
  EXPECT_EQ(first.bytes, BuildReadout(one.config().meter, 0).frame);
  EXPECT_EQ(second.bytes, BuildReadout(one.config().meter, 1).frame);
  const std::optional<Telegram> parsed = Parse(first);
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->moreFollow);
}

struct ReplyCase {
  const char* name;
  ReplyStructure reply;
  std::uint8_t code;
  MeterIdentity meter;
  std::vector<Bytes> frames;  // the first two replies
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

MeterIdentity Water87654321() {
  MeterIdentity meter;
  meter.identification = 87654321;
  meter.primaryAddress = 3;
  meter.medium = 0x07;
  return meter;
}

class ReplyStructures : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyStructures, AreSentByteForByte) {
  const ReplyCase& c = GetParam();
  SlaveConfig config;
  config.meter = c.meter;
  config.reply = c.reply;
  config.applicationError = c.code;
  MeterSlave meter(config);
  const Bytes request = EncodeFrame(MakeShortFrame(0x7B, c.meter.primaryAddress));
  for (const Bytes& expected : c.frames) {
    const Answer answer = Request(meter, request);
    EXPECT_EQ(answer.bytes, expected);
    EXPECT_EQ(answer.kind, AnswerKind::kUserData);
    EXPECT_FALSE(answer.readings) << "nothing for the driver's registers";
  }
}

// CI 73: identification, access number, status, medium and units (kWh 05,
// m3 2C, the medium's low bits in the top bits of each), two BCD counters.
INSTANTIATE_TEST_SUITE_P(
    FixedAndError, ReplyStructures,
    ::testing::Values(
        ReplyCase{"FixedHeat",
                  ReplyStructure::kFixed,
                  0,
                  MeterIdentity{},
                  {Hex("68 13 13 68 08 01 73 78 56 34 12 01 00 05 6C 78 56 01 00 78 26 00 00 6F 16"),
                   Hex("68 13 13 68 08 01 73 78 56 34 12 02 00 05 6C 90 56 01 00 81 26 00 00 91 "
                       "16")}},
        ReplyCase{"FixedWater",
                  ReplyStructure::kFixed,
                  0,
                  Water87654321(),
                  {Hex("68 13 13 68 08 03 73 21 43 65 87 01 00 C5 6C 21 43 01 00 21 23 00 00 A9 "
                       "16")}},
        ReplyCase{"TooManyReadouts",
                  ReplyStructure::kApplicationError,
                  9,
                  MeterIdentity{},
                  {Hex("68 04 04 68 08 01 70 09 82 16"), Hex("68 04 04 68 08 01 70 09 82 16")}},
        ReplyCase{"Busy",
                  ReplyStructure::kApplicationError,
                  8,
                  MeterIdentity{},
                  {Hex("68 04 04 68 08 01 70 08 81 16")}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::sim
