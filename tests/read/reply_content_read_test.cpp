// `kestrovalde read --records` of meters that answer without variable data
// records, against `kestrovalde simulate --reply-ci` in another process: the
// fixed data structure's counters as the meter sent them, and the
// application error in words, in the table and in JSON; the driver still
// delivers nothing of either (its message 5).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/simulator_process_on_pty.h"
#include "tools/simulator/fixed_structure_reply.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

class ReplyContentRead : public ::testing::Test {
 protected:
  std::string StartMeter(std::vector<std::string> options) {
    return StartSimulatorOnPty(kTool, options, meter_);
  }

  int Read(const std::string& port, std::vector<std::string> options, std::string* output) {
    std::vector<std::string> argv = {kTool, "read", "--port", port, "--baud", "38400", "--address", "12345678",
                                     "--records"};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess read(argv);
    EXPECT_TRUE(read.started());
    return read.Finish(output);
  }

  void TearDown() override {
    if (meter_) {
      EXPECT_EQ(meter_->Stop(), 0);
    }
  }

  std::unique_ptr<ChildProcess> meter_;
};

TEST_F(ReplyContentRead, FixedStructureCountersAreTheMetersInJsonAndTable) {
  const std::string port = StartMeter({"--reply-ci", "73"});
  std::string output;
  EXPECT_NE(Read(port, {"--json"}, &output), 0) << output;
  const nlohmann::json report = nlohmann::json::parse(output);
  EXPECT_EQ(report.at("status"), "not read");
  const nlohmann::json& content = report.at("content");
  EXPECT_EQ(content.at("kind"), "fixed-structure");
  EXPECT_EQ(content.at("identification"), "12345678");
  EXPECT_EQ(content.at("medium"), "heat");
  // The access number is the readout's index + 1: the counters of that readout.
  const std::uint32_t index = content.at("accessNumber").get<std::uint32_t>() - 1;
  const auto& counters = content.at("counters");
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0].at("value"), std::to_string(sim::FixedEnergyKwh(sim::MeterIdentity{}, index)));
  EXPECT_EQ(counters[0].at("unit"), "kWh");
  EXPECT_EQ(counters[1].at("value"), std::to_string(sim::FixedVolumeCubicMetres(sim::MeterIdentity{}, index)));
  EXPECT_EQ(counters[1].at("unit"), "m3");

  EXPECT_NE(Read(port, {}, &output), 0) << output;
  EXPECT_NE(output.find("Fixed data structure (CI 73): identification 12345678"), std::string::npos) << output;
  EXPECT_NE(output.find(" kWh (unit code 05)"), std::string::npos) << output;
}

TEST_F(ReplyContentRead, ApplicationErrorIsNamedInJsonAndTable) {
  const std::string port = StartMeter({"--reply-ci", "70:8"});
  std::string output;
  EXPECT_NE(Read(port, {"--json"}, &output), 0) << output;
  const nlohmann::json report = nlohmann::json::parse(output);
  EXPECT_EQ(report.at("content").at("errorCode"), 8);
  EXPECT_EQ(report.at("content").at("errorText"), "application busy");
  EXPECT_NE(Read(port, {}, &output), 0) << output;
  EXPECT_NE(output.find("Application error (CI 70): code 8, application busy"), std::string::npos) << output;
}

}  // namespace
}  // namespace kv::test
