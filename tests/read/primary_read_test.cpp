// `kestrovalde read --primary N` against `kestrovalde simulate` lines in
// another process: the tool asks the meter at N for its number and the
// driver then reads it by that number (both addresses shown, the values the
// meter sent); meters that share a number are read by primary address with
// the tool's decode side instead, and say that this read did not go through
// the driver, and so is a meter that leaves its selection unanswered; an
// empty address is named as such.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "read/tool_run.h"
#include "read/traced_telegrams.h"
#include "support/child_process.h"
#include "support/simulator_process_on_pty.h"
#include "tools/simulator/meter_readout.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

class PrimaryRead : public ::testing::Test {
 protected:
  std::string StartLine(std::vector<std::string> options) {
    return StartSimulatorOnPty(kTool, options, meter_);
  }

  ToolRun Read(const std::string& port, std::vector<std::string> options) {
    std::vector<std::string> argv = {kTool, "read", "--port", port, "--baud", "38400", "--trace"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv);
  }

  void TearDown() override {
    if (meter_) {
      EXPECT_EQ(meter_->Stop(), 0);
    }
  }

  std::unique_ptr<ChildProcess> meter_;
};

std::vector<nlohmann::json> JsonLines(const std::string& output) {
  std::vector<nlohmann::json> lines;
  for (const std::string& line : Lines(output)) {
    if (!line.empty() && line[0] == '{') lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

std::vector<std::string> Traced(const std::string& trace, const std::string& label) {
  std::vector<std::string> hex;
  for (const TracedTelegram& t : TracedTelegrams(trace)) {
    if (t.label == label) hex.push_back(t.hex);
  }
  return hex;
}

// The registers of one report against the readout the meter built for the
// access number it sent.
void ExpectMetersValues(const nlohmann::json& report, std::uint32_t identification, std::uint8_t primary) {
  sim::MeterIdentity meter;
  meter.identification = identification;
  meter.primaryAddress = primary;
  // The readings differ by manufacturer too: its three letters, packed.
  const std::string letters = report.at("header").at("manufacturer");
  ASSERT_EQ(letters.size(), 3u);
  meter.manufacturer = static_cast<std::uint16_t>((letters[0] - 64) << 10 | (letters[1] - 64) << 5 | (letters[2] - 64));
  const std::uint32_t index = report.at("header").at("accessNumber").get<std::uint32_t>() - 1;
  const sim::ExpectedReadings expected = sim::BuildReadout(meter, index).readings;
  const auto& registers = report.at("registers");
  ASSERT_EQ(registers.size(), sim::kRegisterCount) << report.dump();
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    SCOPED_TRACE("PARA" + std::to_string(n));
    const sim::RegisterReading& e = expected.registers[n];
    ASSERT_TRUE(registers[n].contains("value")) << registers[n].dump();
    if (e.isFloat) {
      EXPECT_EQ(static_cast<float>(registers[n].at("value").get<double>()), e.floatValue);
    } else {
      EXPECT_EQ(registers[n].at("value").get<std::int32_t>(), e.intValue);
    }
  }
}

TEST_F(PrimaryRead, TheDriverReadsTheMeterByTheNumberFoundAtItsPrimaryAddress) {
  const std::string port = StartLine({"--meter", "11111111:3", "--meter", "22222222:7"});
  const ToolRun run = Read(port, {"--primary", "7", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> reports = JsonLines(run.out);
  ASSERT_EQ(reports.size(), 1u) << run.out;
  EXPECT_EQ(reports[0].at("address"), "22222222");
  EXPECT_EQ(reports[0].at("primary"), 7);
  EXPECT_EQ(reports[0].at("status"), "read");
  EXPECT_FALSE(reports[0].contains("throughDriver"));
  ExpectMetersValues(reports[0], 22222222, 7);
  // The tool's question to address 7, then the driver's selection of 22222222.
  EXPECT_EQ(Traced(run.err, "Tool Read Send"), std::vector<std::string>{"10 5B 07 62 16"}) << run.err;
  const std::vector<std::string> selections = Traced(run.err, "Select Send");
  ASSERT_EQ(selections.size(), 1u) << run.err;
  EXPECT_NE(selections[0].find("52 22 22 22 22"), std::string::npos) << selections[0];

  const ToolRun table = Read(port, {"--primary", "7"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("Meter 22222222 (primary address 7)"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("not through the driver"), std::string::npos) << table.out;
}

TEST_F(PrimaryRead, MetersSharingANumberAreReadByPrimaryAddressWithoutTheDriver) {
  const std::string port = StartLine({"--meter", "22222222:7", "--meter", "22222222:9:ABC"});
  const ToolRun run = Read(port, {"--primary", "7", "--primary", "9", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> reports = JsonLines(run.out);
  ASSERT_EQ(reports.size(), 2u) << run.out;
  for (std::size_t i = 0; i < 2; ++i) {
    const int primary = i == 0 ? 7 : 9;
    SCOPED_TRACE(reports[i].dump());
    EXPECT_EQ(reports[i].at("primary"), primary);
    EXPECT_EQ(reports[i].at("address"), "22222222");
    EXPECT_EQ(reports[i].at("throughDriver"), false);
    EXPECT_NE(reports[i].at("note").get<std::string>().find("not through the driver"), std::string::npos);
    EXPECT_EQ(reports[i].at("status"), "read");
    ExpectMetersValues(reports[i], 22222222, static_cast<std::uint8_t>(primary));
  }
  // The driver selected nobody: one selection would have woken both.
  EXPECT_TRUE(Traced(run.err, "Select Send").empty()) << run.err;

  const ToolRun table = Read(port, {"--primary", "7", "--primary", "9"});
  EXPECT_NE(table.out.find("Meter 22222222 (primary address 9)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Note: read by primary address 9 over the line access and decoded by the tool, not "
                           "through the driver: the meter at primary address 7 has the same identification "
                           "number 22222222."),
            std::string::npos)
      << table.out;
}

// The driver selects the meter by the number it named and gets no
// acknowledgement; the tool then reads it at its primary address. Read by
// its number alone, it fails as a meter that does not answer its selection.
TEST_F(PrimaryRead, AMeterIgnoringSelectionsIsReadByPrimaryAddressWithoutTheDriver) {
  const std::string port =
      StartLine({"--meter", "11111111:3", "--meter", "22222222:7", "--ignores-selection", "22222222"});
  const ToolRun run = Read(port, {"--primary", "7", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> reports = JsonLines(run.out);
  ASSERT_EQ(reports.size(), 1u) << run.out;
  EXPECT_EQ(reports[0].at("address"), "22222222");
  EXPECT_EQ(reports[0].at("primary"), 7);
  EXPECT_EQ(reports[0].at("throughDriver"), false);
  EXPECT_EQ(reports[0].at("note"),
            "read by primary address 7 over the line access and decoded by the tool, not through the driver: "
            "the meter does not answer selections by its secondary address 22222222");
  EXPECT_EQ(reports[0].at("status"), "read");
  ExpectMetersValues(reports[0], 22222222, 7);
  // The probe, the driver's unanswered selection, then the tool's read at 7.
  const std::vector<std::string> selections = Traced(run.err, "Select Send");
  ASSERT_FALSE(selections.empty()) << run.err;
  EXPECT_NE(selections[0].find("52 22 22 22 22"), std::string::npos) << selections[0];
  for (const std::string& answer : Traced(run.err, "Select Receive")) EXPECT_EQ(answer, "") << run.err;
  EXPECT_EQ(Traced(run.err, "Tool Read Send"), (std::vector<std::string>{"10 5B 07 62 16", "10 5B 07 62 16"}))
      << run.err;
  EXPECT_EQ(run.err.find("not read"), std::string::npos) << run.err;

  const ToolRun table = Read(port, {"--primary", "7", "--primary", "3"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("Meter 22222222 (primary address 7)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Note: read by primary address 7 over the line access and decoded by the tool, not "
                           "through the driver: the meter does not answer selections by its secondary address "
                           "22222222."),
            std::string::npos)
      << table.out;
  // The meter that answers its selection is still read through the driver.
  EXPECT_NE(table.out.find("Meter 11111111 (primary address 3)"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("primary address 3 over the line access"), std::string::npos) << table.out;

  const ToolRun byNumber = Read(port, {"--address", "22222222", "--json"});
  EXPECT_EQ(byNumber.status, 1) << byNumber.err;
  const std::vector<nlohmann::json> failed = JsonLines(byNumber.out);
  ASSERT_EQ(failed.size(), 1u) << byNumber.out;
  EXPECT_EQ(failed[0].at("status"), "not read");
  EXPECT_FALSE(failed[0].contains("throughDriver"));
  EXPECT_NE(byNumber.err.find("no answer to the selection of secondary address 22222222"), std::string::npos)
      << byNumber.err;
}

TEST_F(PrimaryRead, AnAddressNobodyAnswersIsNotRead) {
  const std::string port = StartLine({});
  const ToolRun run = Read(port, {"--primary", "100", "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<nlohmann::json> reports = JsonLines(run.out);
  ASSERT_EQ(reports.size(), 1u) << run.out;
  EXPECT_EQ(reports[0].at("status"), "not read");
  EXPECT_EQ(reports[0].at("cause"), "no meter answers at primary address 100");
}

TEST_F(PrimaryRead, AnAddressOutsideZeroTo250IsRefused) {
  const ToolRun run = RunProgram({kTool, "read", "--port", "/dev/null", "--primary", "251"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("--primary: Value 251 not in range 0 to 250"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kv::test
