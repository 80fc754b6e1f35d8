// The registers the driver filled, placed beside the records of the reply
// they came from, and flagged where a pattern took a record for another.
#include "tools/records/record_registers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbus/response_decoder.h"
#include "mbus/sample_telegrams.h"

namespace kv::records {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Cat;

// Each record's registers as "PARA1" or "PARA3: why".
std::vector<std::string> Placed(const Bytes& reply) {
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  DecodeTelegram(reply, slots, std::nullopt, matches);
  const ReplyRecords walk = WalkReply(reply);
  const auto placed = PlaceRegisters(walk.records, matches);
  std::vector<std::string> texts;
  for (const auto& sources : placed) {
    std::string text;
    for (const RegisterSource& source : sources) {
      text += (text.empty() ? "" : ", ") + source.name + (source.problem.empty() ? "" : ": " + source.problem);
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(PlaceRegisters, SampleReplyHasEachRegisterBesideItsRecord) {
  const std::vector<std::string> placed = Placed(test::SampleReply());
  const auto& records = test::SampleRecords();
  ASSERT_EQ(placed.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool text = records[i].kind == test::SlotKind::kText;
    EXPECT_EQ(placed[i], (text ? "Time" : "PARA") + std::to_string(records[i].slot)) << "record " << i;
  }
}

struct PlacementCase {
  const char* name;
  Bytes records;
  std::vector<std::string> placed;  // per walked record
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

const PlacementCase kCases[] = {
    // The power row finds the fabrication number's DIF 0C; the power rule
    // scales it by 10^(0x78 - 43), past a float.
    {"FabricationNumberTakenAsPower",
     Cat({{0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}}),
     {"PARA10: fabrication number taken as power; no number in the value: the register kept its state"}},
    // Two unknown records put the cursor 9 bytes behind the energy record,
    // so the volume row reads it once more.
    {"EnergyReadAgainAsVolume",
     Cat({{0x04, 0x13, 0x11, 0x11, 0x11, 0x11}, {0x01, 0x7F, 0x22}, {0x0E, 0x06, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}}),
     {"", "", "PARA1, PARA3: energy taken as volume"}},
    // The volume flow row's lone DIF 0B is found inside an integer value.
    {"PatternInsideAValue",
     Cat({{0x04, 0x13, 0x0B, 0x3B, 0x50, 0x02}, {0x02, 0xFD, 0x3A, 0x01, 0x00}}),
     {"PARA9: matched at byte 2 of this record, not at its DIF", ""}},
    {"EnergyInJoulesTakenAsWattHours",
     Cat({{0x0E, 0x0E, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}}),
     {"PARA1: energy in J taken as energy in Wh"}},
    {"VolumeFlowPerMinuteTakenAsPerHour",
     Cat({{0x0B, 0x43, 0x50, 0x02, 0x00}}),
     {"PARA9: volume flow in m\u00B3/min taken as volume flow in m\u00B3/h"}},
    // A VIFE behind the energy VIF: the row reads it as the VIF's value byte.
    {"ValueReadFromTheWrongBytes",
     Cat({{0x0E, 0x86, 0x3C, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}}),
     {"PARA1: read bytes 21-26 as the value, which is bytes 22-27; no number in the value: the register kept its "
      "state"}},
    {"InvalidDigitKeepsTheRegister",
     Cat({{0x0B, 0x3B, 0x5A, 0x02, 0x00}}),
     {"PARA9: no number in the value: the register kept its state"}},
    {"TakenFromManufacturerData",
     Cat({{0x0F, 0x0B, 0x79, 0x56, 0x34, 0x12}}),
     {"PARA0: matched at byte 1 of this record, not at its DIF"}},
};

class PlacementCases : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementCases, FlagWhatThePatternTookTheRecordFor) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(Placed(test::RspUd(c.records)), c.placed);
}

std::string CaseName(const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Replies, PlacementCases, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace kv::records
