// What `read` prints of a poll: the header above the table, one line for a
// meter that delivered nothing (every register with --verbose), the stderr
// line of a meter that missed registers, and the JSON object's fields.
#include "tools/cli/read/poll_report_output.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "mbus/sample_telegrams.h"
#include "tools/cli/common/json_text.h"

namespace kv::cli {
namespace {

// Checks the texts and the JSON made from hand-built poll reports, with no driver and no line
// involved. Report builds 32 readouts, 24 named PARA0 to PARA23 and eight named Time0 to Time7,
// and asks a callback which of them failed and why; a test may then set the cycle, the start time,
// the reply or single registers before it prints. One report often goes through several of
// PrintPollTable, PollFailureLine and PollReportJson, so the outputs are held against the same
// facts. Expected texts are spelled out down to spaces and line ends.
const std::string kMessage = "\u8BFB\u8BBE\u5907\u9519\u8BEF!";  // the driver's message 5

RegisterReadout Delivered(std::string name, float value) {
  RegisterReadout r;
  r.name = std::move(name);
  r.delivered = true;
  r.floatValue = value;
  return r;
}

// The delivered flag keeps its default and notInReply is left alone, so a test that wants a
// register marked as absent from the reply sets that flag itself. The driver's message is filled
// in on every call; a register the driver was not asked for needs its error cleared afterwards.
RegisterReadout Failed(std::string name, ReadCauseKind kind, std::string cause) {
  RegisterReadout r;
  r.name = std::move(name);
  r.error = kMessage;
  r.cause = {kind, std::move(cause)};
  return r;
}

// Every register of the driver, each delivered unless `failed` says.
PollReport Report(const std::function<std::optional<ReadCause>(const std::string&)>& failed) {
  PollReport report;
  report.identification = 0x12345678;
  // Readout n sits at index n, here and among the dates, and a later test relies on it:
  // registers[7] is PARA7 and dates[2] is Time2.
  for (int n = 0; n < 24; ++n) {
    const std::string name = "PARA" + std::to_string(n);
    const auto cause = failed(name);
    report.registers.push_back(cause ? Failed(name, cause->kind, cause->text)
                                     : Delivered(name, 1.5f));
  }
  for (int n = 0; n < 8; ++n) {
    const std::string name = "Time" + std::to_string(n);
    const auto cause = failed(name);
    RegisterReadout r = cause ? Failed(name, cause->kind, cause->text) : Delivered(name, 0);
    // A date is shown by its text, so a delivered one needs it besides the value 0.
    if (r.delivered) r.text = "24-01-01 12:00";
    report.dates.push_back(r);
  }
  // The cycle, start time and reply are not set here; without a reply there is no header line in
  // the table.
  return report;
}

// A lambda may return this plain cause, since std::function converts it to the optional. A lambda
// that returns both a cause and nullopt must spell out its return type, as the two cannot be
// deduced as one.
const ReadCause kSilent{ReadCauseKind::kNoAnswerToRead, "the data request was not answered"};

std::string Table(const PollReport& report, PollOutput output = {}) {
  std::ostringstream out;
  PrintPollTable("12345678", report, out, output);
  return out.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". Callers end the part with a line break to tie a match to the end of a line.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(PollReportOutput, AMeterThatDeliveredNothingGetsOneLineUnlessVerbose) {
  const PollReport silent = Report([](const std::string&) { return kSilent; });
  EXPECT_EQ(Table(silent), "Meter 12345678\nnot read: " + kMessage +
                               " \u2014 the data request was not answered\n");
  // The second flag of PollOutput is the verbose one; the first asks for the records in the JSON.
  const std::string verbose = Table(silent, {false, true});
  // 24 registers and 8 dates make 32 error lines, in place of the single line above.
  EXPECT_EQ(Count(verbose, "error: " + kMessage + " \u2014 the data request was not answered\n"),
            32)
      << verbose;
  EXPECT_EQ(PollFailureLine("12345678", silent),
            "meter 12345678: not read: " + kMessage + " \u2014 the data request was not answered");
}

TEST(PollReportOutput, MissedRegistersOfAMeterThatDeliveredOthersAreNamedOnOneLine) {
  const PollReport partial = Report([](const std::string& name) -> std::optional<ReadCause> {
    if (name == "PARA5" || name == "Time3") {
      return ReadCause{ReadCauseKind::kNoRecordForRegister,
                       "the reply holds no record for " + name};
    }
    return std::nullopt;
  });
  const std::string table = Table(partial);
  // Two missed registers keep their own rows in the table, and the row of the neighbour PARA6 must
  // still be there.
  EXPECT_EQ(Count(table, "not delivered\n"), 2) << table;
  EXPECT_NE(table.find("PARA6 "), std::string::npos);
  // The two cause texts differ, as each names its register, so the joint line cannot quote either.
  // It words the shared kind for both: "no record for them".
  EXPECT_EQ(PollFailureLine("12345678", partial),
            "meter 12345678: 30 of 32 registers delivered; PARA5, Time3: " + kMessage +
                " \u2014 the meter's replies hold no record for them");
  // Another cause among them: the first one's is named.
  const PollReport mixed = Report([](const std::string& name) -> std::optional<ReadCause> {
    if (name == "PARA7") return kSilent;
    if (name == "PARA9") return ReadCause{ReadCauseKind::kNoRecordForRegister, "no record"};
    return std::nullopt;
  });
  EXPECT_EQ(PollFailureLine("12345678", mixed),
            "meter 12345678: 30 of 32 registers delivered; PARA7, PARA9: " + kMessage +
                " \u2014 the data request was not answered");
  // With all 32 delivered the line is empty, which means there is nothing to report.
  EXPECT_EQ(PollFailureLine("12345678", Report([](const std::string&) { return std::nullopt; })),
            "");
}

TEST(PollReportOutput, TheHeaderOfThePollsReplyHeadsTheTableAndTheJson) {
  PollReport report = Report([](const std::string&) { return std::nullopt; });
  report.cycle = 3;
  // 1714557600123 ms are 19844 days, 36000 s and 123 ms after the epoch, hence 10:00:00.123 in the
  // JSON below.
  report.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714557600123));
  // The eight bytes form one M-Bus record: 0E announces six bytes of BCD data, 04 is the value
  // information, and 1 to 6 are the data. One record is therefore counted at the end of this test.
  report.reply = test::RspUd(std::vector<std::uint8_t>{0x0E, 0x04, 1, 2, 3, 4, 5, 6});
  // A search backwards from position 0 can match at the very start alone, so a result of 0 means
  // that the text begins with this prefix.
  EXPECT_EQ(Table(report).rfind(
                "Meter 12345678\nReply header: identification 12345678, manufacturer KVD, "
                "version 1, medium heat (outlet), access number 42, status 00 (no error)\n"
                "Register ",
                0),
            0u)
      << Table(report);
  const nlohmann::ordered_json json = PollReportJson("12345678", report);
  EXPECT_EQ(json.at("address"), "12345678");
  EXPECT_EQ(json.at("poll"), 3);
  EXPECT_EQ(json.at("time"), "2024-05-01T10:00:00.123Z");
  EXPECT_EQ(json.at("header").at("manufacturer"), "KVD");
  EXPECT_EQ(json.at("header").at("accessNumber"), 42);
  EXPECT_FALSE(json.contains("records")) << "only when asked for";
  const std::string text = JsonText(json);
  // Looking fields up by name says nothing of their order; the serialised text does.
  EXPECT_EQ(
      text.rfind(
          "{\"address\":\"12345678\",\"poll\":3,\"time\":\"2024-05-01T10:00:00.123Z\",\"header\":{",
          0),
      0u)
      << text;

  // A damaged reply has no header to show, and its records are walked all the same.
  report.reply->at(10) ^= 0x01;
  // The prefix now runs from the meter line straight into the column heads, so no header line may
  // stand between them.
  EXPECT_EQ(Table(report).rfind("Meter 12345678\nRegister ", 0), 0u);
  const nlohmann::ordered_json damaged = PollReportJson("12345678", report, {true, false});
  // The header field stays in the object as null instead of being left out.
  EXPECT_TRUE(damaged.at("header").is_null());
  EXPECT_EQ(damaged.at("records").size(), 1u);
}

// A meter not read says so once; a meter that missed registers names each
// one's cause, and the driver's message only where the driver was asked.
TEST(PollReportOutput, JsonGivesAFailedMeterItsStatusAndCauseOnceAndEachMissedRegisterItsOwn) {
  const nlohmann::ordered_json silent =
      PollReportJson("12345678", Report([](const std::string&) { return kSilent; }), {true, false});
  EXPECT_EQ(silent.at("status"), "not read");
  EXPECT_EQ(silent.at("error"), kMessage);
  EXPECT_EQ(silent.at("cause"), "the data request was not answered");
  // The report holds 24 failed registers and 8 failed dates, yet both lists come out empty: the
  // cause at the top level stands for them.
  EXPECT_EQ(silent.at("registers"), nlohmann::ordered_json::array());
  EXPECT_EQ(silent.at("dates"), nlohmann::ordered_json::array());
  EXPECT_TRUE(silent.at("header").is_null());
  EXPECT_EQ(silent.at("records"), nlohmann::ordered_json::array()) << "no reply, no records";

  PollReport partial = Report([](const std::string& name) -> std::optional<ReadCause> {
    if (name == "PARA0" || name == "PARA7" || name == "Time2") {
      return ReadCause{ReadCauseKind::kNoRecordForRegister, std::string(kNotInReply)};
    }
    return std::nullopt;
  });
  // These two get the state of registers the driver was not asked for, while PARA0 below keeps the
  // driver's message. That gives the test both ways of being absent from the reply.
  for (RegisterReadout* r : {&partial.registers[7], &partial.dates[2]}) {
    r->error.clear();  // never asked of the driver
    r->notInReply = true;
  }
  partial.registers[0].notInReply = true;
  const nlohmann::ordered_json json = PollReportJson("12345678", partial);
  // Three of 32 are missing, but all three are marked as not in the reply, so the meter still
  // counts as read.
  EXPECT_EQ(json.at("status"), "read") << "every register the meter sends arrived";
  EXPECT_FALSE(json.contains("cause"));
  EXPECT_EQ(json.at("registers").at(0).at("error"), kMessage) << "asked, and refused";
  EXPECT_EQ(json.at("registers").at(0).at("cause"), kNotInReply);
  EXPECT_FALSE(json.at("registers").at(7).contains("error")) << json.at("registers").at(7).dump();
  EXPECT_EQ(json.at("registers").at(7).at("cause"), kNotInReply);
  EXPECT_EQ(json.at("dates").at(2).at("cause"), kNotInReply);
  // 1.5 is exact in binary, so the float compares equal after it is widened to a double.
  EXPECT_EQ(json.at("registers").at(1).at("value"), 1.5);
  EXPECT_EQ(PollReportJson("12345678", Report([](const std::string&) { return std::nullopt; }))
                .at("status"),
            "read");

  // The table and the stderr line name the cause of such registers.
  const std::string table = Table(partial);
  EXPECT_EQ(Count(table, std::string(kNotInReply) + "\n"), 3) << table;
  const std::string verbose = Table(partial, {false, true});
  EXPECT_EQ(Count(verbose, "PARA0    "), 1);
  EXPECT_EQ(Count(verbose, "error: " + kMessage + " \u2014 " + std::string(kNotInReply) + "\n"), 1)
      << verbose;
  // The count of 3 includes the line of PARA0, which ends in the same cause after the driver's
  // message: 1 with the message and 2 without.
  EXPECT_EQ(Count(verbose, std::string(kNotInReply) + "\n"), 3) << verbose;
  // PARA0 comes first and carries the driver's message, yet the line gives the cause alone, unlike
  // the lines for causes expected earlier.
  EXPECT_EQ(PollFailureLine("12345678", partial),
            "meter 12345678: 29 of 32 registers delivered; PARA0, PARA7, Time2: " +
                std::string(kNotInReply));
}

TEST(PollReportOutput, TimesAreUtcWithMilliseconds) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(UtcTimeText(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  // 11016 whole days after the epoch is the leap day of 2000; the 999 ms must be cut into the
  // fraction and not rounded up to the next second.
  EXPECT_EQ(UtcTimeText(system_clock::time_point(milliseconds(951782400999))),
            "2000-02-29T00:00:00.999Z");
}

}  // namespace
}  // namespace kv::cli
