// `kestrovalde read` of several meters on one line against `kestrovalde
// simulate` serving that line in another process: one driver object per
// meter, one port shared by token, every register of every meter from that
// meter and from no other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "read/traced_telegrams.h"
#include "support/child_process.h"
#include "tools/simulator/meter_readout.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

// The simulated meters of the line: --meter ID, the n-th at primary address n.
sim::MeterIdentity Meter(std::uint32_t identification, std::uint8_t primary) {
  sim::MeterIdentity meter;
  meter.identification = identification;
  meter.primaryAddress = primary;
  return meter;
}

const std::vector<sim::MeterIdentity> kLine = {Meter(11111111, 1), Meter(22222222, 2),
                                               Meter(33333333, 3)};

std::vector<std::string> LineOf(const std::vector<sim::MeterIdentity>& meters) {
  std::vector<std::string> argv = {kTool, "simulate", "--pty", "--baud", "38400", "--delay", "2"};
  for (const sim::MeterIdentity& meter : meters) {
    argv.push_back("--meter");
    argv.push_back(std::to_string(meter.identification));
  }
  return argv;
}

class LineRead : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = std::make_unique<ChildProcess>(LineOf(kLine));
    ASSERT_TRUE(line_->started());
    port_ = line_->ReadLine();
    ASSERT_EQ(port_.rfind("/dev/", 0), 0u) << port_;
  }
  void TearDown() override { EXPECT_EQ(line_->Stop(), 0); }

  // `kestrovalde read` on the line; standard error goes with the output.
  int Read(std::vector<std::string> options, std::string* output) {
    std::vector<std::string> argv = {kTool, "read", "--port", port_, "--baud", "38400"};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess read(argv, true);
    EXPECT_TRUE(read.started());
    return read.Finish(output);
  }

  std::unique_ptr<ChildProcess> line_;
  std::string port_;
};

// The JSON objects of the output, one a line, and its other lines.
struct Output {
  std::vector<nlohmann::json> polls;
  std::vector<std::string> lines;
};

Output Split(const std::string& output) {
  Output split;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '{') {
      split.polls.push_back(nlohmann::json::parse(line));
    } else {
      split.lines.push_back(line);
    }
  }
  return split;
}

// Every register and date of the report is what the meter's readout
// `index` carries.
void ExpectReadout(const nlohmann::json& report, const sim::MeterIdentity& meter,
                   std::uint32_t index) {
  const sim::ExpectedReadings expected = sim::BuildReadout(meter, index).readings;
  const auto& registers = report.at("registers");
  ASSERT_EQ(registers.size(), sim::kRegisterCount);
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    SCOPED_TRACE("PARA" + std::to_string(n));
    const sim::RegisterReading& e = expected.registers[n];
    ASSERT_FALSE(registers[n].contains("error")) << registers[n].dump();
    if (e.isFloat) {
      EXPECT_EQ(static_cast<float>(registers[n].at("value").get<double>()), e.floatValue);
    } else {
      EXPECT_EQ(registers[n].at("value").get<std::int32_t>(), e.intValue);
    }
  }
  const auto& dates = report.at("dates");
  ASSERT_EQ(dates.size(), sim::kDateCount);
  for (std::size_t n = 0; n < sim::kDateCount; ++n) {
    EXPECT_EQ(dates[n].at("text"), expected.dates[n]);
  }
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& start) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

// Three objects send the global readout request to FE once each, and all
// three meters answer every one of them at once: the trace shows one E5.
TEST_F(LineRead, EveryMeterOfTheLineDeliversItsOwnRegistersEveryCycle) {
  // The meters' readouts tell them apart in every counter, so a value from
  // the wrong meter would not pass for the right one's.
  for (std::uint32_t cycle = 0; cycle < 2; ++cycle) {
    for (std::size_t a = 0; a < kLine.size(); ++a) {
      for (std::size_t b = a + 1; b < kLine.size(); ++b) {
        const auto ra = sim::BuildReadout(kLine[a], cycle).readings;
        const auto rb = sim::BuildReadout(kLine[b], cycle).readings;
        for (std::size_t n : {1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 19, 22}) {
          ASSERT_NE(ra.registers[n], rb.registers[n]);
        }
      }
    }
  }
  std::string output;
  ASSERT_EQ(Read({"--address", "11111111,22222222", "--address", "33333333", "--json", "--cycles",
                  "2", "--trace"},
                 &output),
            0)
      << output;
  const Output split = Split(output);
  ASSERT_EQ(split.polls.size(), 6u) << output;
  for (std::uint32_t cycle = 0; cycle < 2; ++cycle) {
    for (std::size_t m = 0; m < kLine.size(); ++m) {
      SCOPED_TRACE("cycle " + std::to_string(cycle + 1) + ", meter " +
                   std::to_string(kLine[m].identification));
      const nlohmann::json& report = split.polls[cycle * kLine.size() + m];
      EXPECT_EQ(report.at("address"), std::to_string(kLine[m].identification));
      ExpectReadout(report, kLine[m], cycle);
    }
  }
  const std::vector<TracedTelegram> telegrams = TracedTelegrams(output);
  const auto traced = [&](const std::string& label, const std::string& hex = "") {
    return std::count_if(telegrams.begin(), telegrams.end(), [&](const TracedTelegram& t) {
      return t.label == label && t.hex.rfind(hex, 0) == 0;
    });
  };
  EXPECT_EQ(traced("Select Send"), 6);
  EXPECT_EQ(traced("List Send", "68 05 05 68 43 FE 51 7F 7E 8F 16"), 3);
  EXPECT_EQ(traced("List Receive", "E5"), 3) << output;
  EXPECT_EQ(traced("List Receive"), 3);
  EXPECT_EQ(traced("Read Receive", "68 D3 D3 68"), 6);
}

// A fourth address that no meter of the line has fails its own registers,
// with the driver's message; the meters before and behind it are read in full.
TEST_F(LineRead, AnAbsentMeterFailsOnlyItsOwnRegisters) {
  std::string output;
  ASSERT_EQ(Read({"--address", "11111111,22222222,44444444,33333333", "--json", "--timeout", "100"},
                 &output),
            1)
      << output;
  const Output split = Split(output);
  ASSERT_EQ(split.polls.size(), 4u) << output;
  ExpectReadout(split.polls[0], kLine[0], 0);
  ExpectReadout(split.polls[1], kLine[1], 0);
  ExpectReadout(split.polls[3], kLine[2], 0);
  const nlohmann::json& absent = split.polls[2];
  EXPECT_EQ(absent.at("address"), "44444444");
  EXPECT_EQ(absent.at("status"), "not read");
  EXPECT_EQ(absent.at("error"), "读设备错误!");
  EXPECT_EQ(absent.at("cause").get<std::string>().rfind(
                "no answer to the selection of secondary address 44444444", 0),
            0u)
      << absent.dump();
  EXPECT_EQ(absent.at("registers"), nlohmann::json::array());
  for (std::size_t i : {0, 1, 3}) EXPECT_EQ(split.polls[i].at("status"), "read");
  EXPECT_EQ(Count(split.lines, "kestrovalde read: meter 44444444: "), 1u) << output;
}

TEST_F(LineRead, TheTableHasABlockPerMeterHeadedByItsAddress) {
  std::string output;
  ASSERT_EQ(Read({"--address", "22222222,11111111"}, &output), 0) << output;
  const std::size_t second = output.find("Meter 22222222\nReply header: identification 22222222,");
  const std::size_t first = output.find("Meter 11111111\nReply header: identification 11111111,");
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_LT(second, first) << "in the order given";
  EXPECT_NE(output.find("PARA23", second), std::string::npos);
  EXPECT_LT(output.find("Time7", second), first);
}

// Without --port the built-in simulator serves every address on one line.
// Lines as real sites have them, served by `kestrovalde simulate` at 2400
// baud: meters that acknowledge the global readout request late, up to the
// longest time the standard allows and a little beyond, and a level
// converter that echoes every request ahead of the answers. Every register
// of every meter comes in the first poll, one transaction a poll.
struct RealLineCase {
  const char* name;
  std::vector<std::string> simulateOptions;
};

class LineReadOnARealLine : public ::testing::TestWithParam<RealLineCase> {};

TEST_P(LineReadOnARealLine, EveryMeterIsReadInFullFromTheFirstPollOnOneTransactionAPoll) {
  {
    const RealLineCase& c = GetParam();
    std::vector<std::string> simulate = {kTool, "simulate", "--pty", "--baud", "2400"};
    for (const sim::MeterIdentity& meter : kLine) {
      simulate.push_back("--meter");
      simulate.push_back(std::to_string(meter.identification));
    }
    simulate.insert(simulate.end(), c.simulateOptions.begin(), c.simulateOptions.end());
    ChildProcess line(simulate);
    ASSERT_TRUE(line.started());
    const std::string port = line.ReadLine();
    ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
    ChildProcess read({kTool, "read", "--port", port, "--baud", "2400", "--address",
                       "11111111,22222222,33333333", "--json", "--cycles", "2", "--trace"},
                      true);
    ASSERT_TRUE(read.started());
    std::string output;
    EXPECT_EQ(read.Finish(&output), 0) << output;
    EXPECT_EQ(line.Stop(), 0);
    const Output split = Split(output);
    ASSERT_EQ(split.polls.size(), 6u) << output;
    for (std::uint32_t cycle = 0; cycle < 2; ++cycle) {
      for (std::size_t m = 0; m < kLine.size(); ++m) {
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1) + ", meter " + std::to_string(m + 1));
        ExpectReadout(split.polls[cycle * kLine.size() + m], kLine[m], cycle);
      }
    }
    const std::vector<TracedTelegram> telegrams = TracedTelegrams(output);
    const auto traced = [&](const std::string& label, const std::string& hex) {
      return std::count_if(telegrams.begin(), telegrams.end(), [&](const TracedTelegram& t) {
        return t.label == label && t.hex.rfind(hex, 0) == 0;
      });
    };
    EXPECT_EQ(traced("Select Send", ""), 6);
    EXPECT_EQ(traced("Select Receive", "E5"), 6) << "the echo is no part of the reply";
    EXPECT_EQ(traced("Read Receive", "68 D3 D3 68"), 6) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineReadOnARealLine,
    ::testing::Values(RealLineCase{"LateAcknowledgementsAt100150And190Ms",
                                   {"--meter-delay", "11111111:100", "--meter-delay",
                                    "22222222:150", "--meter-delay", "33333333:190"}},
                      RealLineCase{"AnEchoingConverter", {"--echo"}}),
    [](const ::testing::TestParamInfo<RealLineCase>& info) { return std::string(info.param.name); });

TEST(LineReadBuiltin, WithoutAPortTheBuiltInSimulatorServesEveryMeter) {
  ChildProcess read({kTool, "read", "--address", "11111111,22222222", "--json", "--baud", "38400"});
  std::string output;
  ASSERT_EQ(read.Finish(&output), 0) << output;
  const Output split = Split(output);
  ASSERT_EQ(split.polls.size(), 2u) << output;
  ExpectReadout(split.polls[0], kLine[0], 0);
  ExpectReadout(split.polls[1], kLine[1], 0);
}

// Refused with a message and status 2 before anything starts: without
// --port, not even the built-in simulator.
TEST(LineReadArguments, BadMeterListsExitWithTwoAndStartNothing) {
  std::string tooMany;
  for (int i = 1; i <= 251; ++i) tooMany += (i > 1 ? "," : "") + std::to_string(10000000 + i);
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--address", "11111111,22222222,11111111"}, "--address 11111111 is given twice"},
      {{"--address", "1234", "--address", "00001234"}, "--address 00001234 is given twice"},
      {{"--address", tooMany},
       "251 meters given with --address: one M-Bus line carries 250 at most"},
      {{"--address", "100000000"}, "--address 100000000: identification numbers go up to 99999999"},
      {{"--address", "11111111,x2"},
       "--address \"x2\": an identification number is 1 to 8 decimal digits"},
      {{"--address", "11111111,,22222222"},
       "--address \"\": an identification number is 1 to 8 decimal digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {kTool, "read"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess read(argv, true);
    std::string output;
    EXPECT_EQ(read.Finish(&output), 2);
    EXPECT_NE(output.find(std::string("kestrovalde read: ") + c.message), std::string::npos)
        << output;
    EXPECT_EQ(output.find("built-in"), std::string::npos) << "something was started: " << output;
  }
}

}  // namespace
}  // namespace kv::test
