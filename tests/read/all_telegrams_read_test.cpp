// `kestrovalde read --records --all-telegrams` against `kestrovalde simulate
// --telegrams N` in another process: every telegram of a multi-telegram
// readout read, each record marked with its telegram, the FCB toggled from
// one request to the next (7B, 5B, ...) by the tool while the driver's own
// request stays 5B, the limit of 16 telegrams, and `decode` of the traced
// replies marking them as telegrams 1..n of one readout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "read/tool_run.h"
#include "read/traced_telegrams.h"
#include "support/child_process.h"
#include "support/simulator_process_on_pty.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

// Each test starts one simulated meter and then runs the tool as a separate process against it,
// judging the tool by its exit status, its standard output and the trace on its error stream. The
// meter stays in the fixture so that it outlives every tool run of the test.
class AllTelegramsRead : public ::testing::Test {
 protected:
  std::string StartMeter(std::vector<std::string> options) {
    return StartSimulatorOnPty(kTool, options, meter_);
  }

  // The caller's options go last. The trace is read from run.err, so run.out stays parseable as
  // JSON when --json is given.
  ToolRun Read(const std::string& port, std::vector<std::string> options) {
    std::vector<std::string> argv = {kTool, "read", "--port", port, "--baud", "38400", "--records",
                                     "--all-telegrams", "--trace"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv);
  }

  // meter_ is still null if a test ended before a simulator was started; otherwise the simulator
  // has to stop with 0, or the test fails.
  void TearDown() override {
    if (meter_) {
      EXPECT_EQ(meter_->Stop(), 0);
    }
  }

  std::unique_ptr<ChildProcess> meter_;
};

// The label has to match exactly: "Read Send" picks the driver's requests and leaves out "Tool
// Read Send", which merely ends the same way.
std::vector<std::string> Sent(const std::string& trace, const std::string& label) {
  std::vector<std::string> hex;
  for (const TracedTelegram& t : TracedTelegrams(trace)) {
    if (t.label == label) hex.push_back(t.hex);
  }
  return hex;
}

// One entry per record in report order, repeats kept, so callers can check both the order and the
// coverage of telegrams.
std::vector<std::size_t> TelegramsOfRecords(const nlohmann::json& report) {
  std::vector<std::size_t> telegrams;
  for (const auto& record : report.at("records")) telegrams.push_back(record.at("telegram").get<std::size_t>());
  return telegrams;
}

TEST_F(AllTelegramsRead, AThreeTelegramReadoutIsReadWholeWithTheFcbToggled) {
  const std::string port = StartMeter({"--telegrams", "3"});
  const ToolRun run = Read(port, {"--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report.at("status"), "read");
  EXPECT_EQ(report.at("readout").at("telegrams"), 3);
  EXPECT_EQ(report.at("readout").at("complete"), true);
  // Records in telegram order, each telegram but the last ending in DIF 1F.
  const std::vector<std::size_t> telegrams = TelegramsOfRecords(report);
  ASSERT_FALSE(telegrams.empty());
  EXPECT_TRUE(std::is_sorted(telegrams.begin(), telegrams.end()));
  // Sorting alone would accept 1, 1, 3; the set also demands that no telegram is missing.
  EXPECT_EQ(std::set<std::size_t>(telegrams.begin(), telegrams.end()), (std::set<std::size_t>{1, 2, 3}));
  const auto& records = report.at("records");
  // A change of number between neighbours marks the last record of a telegram: for 1, 1, 2, 3 the
  // records at 1 and 2 are checked. Writing i + 1 < size avoids the unsigned wrap of size - 1 on
  // an empty list.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i].at("telegram") != records[i + 1].at("telegram")) {
      EXPECT_EQ(records[i].at("bytes"), "1F") << records[i].dump();
    }
  }
  EXPECT_NE(records.back().at("bytes"), "1F");
  // The driver asks once with the FCB clear; the tool then sets and clears it.
  EXPECT_EQ(Sent(run.err, "Read Send"), std::vector<std::string>{"10 5B FD 58 16"}) << run.err;
  // The FCB is bit 20 of the control byte, and the checksum follows it: 7B + FD = 178, kept as 78,
  // and 5B + FD = 158, kept as 58. Two requests suffice because the driver has already fetched
  // telegram 1.
  EXPECT_EQ(Sent(run.err, "Tool Read Send"), (std::vector<std::string>{"10 7B FD 78 16", "10 5B FD 58 16"}))
      << run.err;
  EXPECT_EQ(Sent(run.err, "Tool Read Receive").size(), 2u) << run.err;

  // A second run against the same simulator, which has to start again at telegram 1 although the
  // first run read to the end.
  const ToolRun table = Read(port, {});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("Telegram 1 of the readout (the driver's reply)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Telegram 3 of the readout (read by the tool over the line access"), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("Readout: 3 telegrams."), std::string::npos) << table.out;
}

// The meter offers 20 telegrams, more than the limit, so the readout has to be reported as
// incomplete with the reason in "stop".
TEST_F(AllTelegramsRead, StopsAtSixteenTelegramsAndSaysSo) {
  const std::string port = StartMeter({"--telegrams", "20"});
  const ToolRun run = Read(port, {"--json"});
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report.at("readout").at("telegrams"), 16);
  EXPECT_EQ(report.at("readout").at("complete"), false);
  EXPECT_NE(report.at("readout").at("stop").get<std::string>().find("limit of 16 telegrams"), std::string::npos);
  EXPECT_EQ(TelegramsOfRecords(report).back(), 16u);
  // The driver's own reply counts towards the 16, which leaves 15 requests for the tool.
  EXPECT_EQ(Sent(run.err, "Tool Read Send").size(), 15u) << run.err;
}

TEST_F(AllTelegramsRead, AOneTelegramReadoutAsksForNothingMore) {
  const std::string port = StartMeter({});
  const ToolRun run = Read(port, {"--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report.at("readout").at("telegrams"), 1);
  EXPECT_EQ(report.at("readout").at("complete"), true);
  EXPECT_TRUE(Sent(run.err, "Tool Read Send").empty()) << run.err;
}

TEST_F(AllTelegramsRead, DecodeOfTheTracedRepliesMarksOneReadout) {
  const std::string port = StartMeter({"--telegrams", "3"});
  const ToolRun run = Read(port, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string traceFile = ::testing::TempDir() + "all_telegrams_trace.txt";
  {
    std::FILE* file = std::fopen(traceFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(run.err.c_str(), file);
    // Closing flushes the trace to disk before the shell below opens the file.
    std::fclose(file);
  }
  // The three replies, and the first once more: a new readout begins there.
  std::string replies;
  for (const TracedTelegram& t : TracedTelegrams(run.err)) {
    // The suffix match is deliberate here: it takes the driver's "Read Receive" and the tool's
    // "Tool Read Receive" alike, in trace order, giving telegrams 1, 2, 3.
    if (t.label.ends_with("Read Receive")) replies += t.hex + "\n";
  }
  // Every reply ends in a newline, so appending the first one without its own yields four lines.
  const std::string first = replies.substr(0, replies.find('\n'));
  const ToolRun decoded = RunProgram({kTool, "decode", "--json", replies + first});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const nlohmann::json all = nlohmann::json::parse(decoded.out);
  const auto& telegrams = all.at("telegrams");
  ASSERT_EQ(telegrams.size(), 4u);
  for (std::size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(telegrams[t].at("readout"), (nlohmann::json{{"number", 1}, {"telegram", t + 1}, {"telegrams", 3}}));
  }
  // The repeated first reply has no successor, so it carries no readout mark.
  EXPECT_FALSE(telegrams[3].contains("readout"));
  // The shell supplies the redirection to standard input. The file holds the whole trace, requests
  // included, and the replies must still be numbered as one readout.
  const ToolRun piped = RunProgram({"/bin/sh", "-c", kTool + " decode - < " + traceFile});
  EXPECT_NE(piped.out.find("telegram 3 of 3 of one readout"), std::string::npos) << piped.out << piped.err;
}

}  // namespace
}  // namespace kv::test
