// The records table and the records' JSON: columns that line up whatever
// the characters, and any reply walked and written without a fault.
#include "tools/records/record_printer.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbus/response_decoder.h"
#include "mbus/sample_telegrams.h"
#include "tools/cli/common/json_text.h"
#include "tools/records/text_table.h"

namespace kv::records {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where each column starts, in characters: the unit column holds m³ and °C.
TEST(PrintRecordTable, ColumnsLineUpInCharacters) {
  const auto reply = test::SampleReply();
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  ASSERT_EQ(DecodeTelegram(reply, slots, std::nullopt, matches), 1);
  const ReplyRecords walk = WalkReply(reply);
  std::ostringstream out;
  PrintRecordTable(walk.records, PlaceRegisters(walk.records, matches), out);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 1 + walk.records.size());
  const std::size_t unitColumn = DisplayWidth(lines[0].substr(0, lines[0].find("Unit")));
  const std::size_t registerColumn = DisplayWidth(lines[0].substr(0, lines[0].find("Register")));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t at = line.rfind(" PARA") != std::string::npos ? line.rfind(" PARA") : line.rfind(" Time");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(DisplayWidth(line.substr(0, at + 1)), registerColumn) << line;
    EXPECT_EQ(line.back() == ' ', false) << line;
  }
  // The volume records have their unit where the column starts.
  const std::string& volume = lines[4];
  EXPECT_EQ(DisplayWidth(volume.substr(0, volume.find("m\u00B3"))), unitColumn) << volume;
}

// A text value in quotes in the table, as it is in JSON: a quote there would
// be a character the meter never sent.
TEST(RecordsJson, TextsCarryNoDisplayQuotes) {
  const std::vector<std::uint8_t> records = {0x0D, 0xFD, 0x11, 0x05, 0x31, 0x32, 0x48, 0x46, 0x57,  // "WFH21"
                                             0x0D, 0xFD, 0x10, 0x00};                               // ""
  const ReplyRecords walk = WalkReply(test::RspUd(records));
  ASSERT_EQ(walk.records.size(), 2u);
  const nlohmann::ordered_json json =
      nlohmann::ordered_json::parse(cli::JsonText(RecordsJson(walk.records, {})));
  EXPECT_EQ(json[0]["text"], "WFH21");
  EXPECT_EQ(json[1]["text"], "");
  std::ostringstream out;
  PrintRecordTable(walk.records, {}, out);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" \"WFH21\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" \"\""), std::string::npos) << lines[2];
}

// Arbitrary replies: the walk covers the records' bytes one record after
// the other, and the table and the JSON are written without a fault (JSON
// text must be valid UTF-8 whatever the telegram holds).
TEST(RecordsJson, AnyReplyIsWalkedAndWritten) {
  std::mt19937 random(13757);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> records(random() % 120);
    for (auto& byte : records) byte = static_cast<std::uint8_t>(random());
    // Some of the printable and special bytes more often than chance gives.
    for (int k = 0; k < 4 && !records.empty(); ++k) {
      static constexpr std::uint8_t kOften[] = {0x0D, 0x7C, 0xFC, 0xFD, 0xFB, 0x0F, 0x2F, 0x6D, 0x80};
      records[random() % records.size()] = kOften[random() % std::size(kOften)];
    }
    const auto reply = test::RspUd(records);
    const ReplyRecords walk = WalkReply(reply);
    ASSERT_TRUE(walk.notWalked.empty()) << walk.notWalked;
    std::size_t offset = 19;
    for (const DataRecord& record : walk.records) {
      ASSERT_EQ(record.offset, offset) << "reply " << i;
      ASSERT_FALSE(record.bytes.empty()) << "reply " << i;
      offset += record.bytes.size();
    }
    ASSERT_EQ(offset, 19 + records.size()) << "reply " << i;
    std::ostringstream table;
    PrintRecordTable(walk.records, {}, table);
    const std::string json = cli::JsonText(RecordsJson(walk.records, {}));
    ASSERT_EQ(nlohmann::ordered_json::parse(json).size(), walk.records.size()) << "reply " << i;
  }
}

}  // namespace
}  // namespace kv::records
