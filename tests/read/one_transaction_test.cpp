// `kestrovalde read` runs one transaction a meter a poll: the driver fills
// every slot whose record the reply holds, so the tool asks it only for
// those and names the others "not in this meter's reply"; a meter that does
// not acknowledge its selection is not selected again in the poll.
// --all-registers asks for every register as a host that knows nothing of
// the meter would, one failed transaction each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "mbus/sample_telegrams.h"
#include "read/tool_run.h"
#include "read/traced_telegrams.h"
#include "support/scripted_meter_on_pty.h"
#include "support/simulator_process_on_pty.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;
const std::string kReadFailed = "\u8BFB\u8BBE\u5907\u9519\u8BEF!";  // the driver's message 5
constexpr std::size_t kShortRecords = 9;  // PARA0 to PARA8

// A meter of a short record set, as most real meters have: the first nine
// records of the sample meter (identification, energy, volume,
// temperatures) in a 79-byte RSP_UD.
std::vector<std::uint8_t> ShortReply() {
  std::vector<std::uint8_t> records;
  for (std::size_t r = 0; r < kShortRecords; ++r) {
    const auto& bytes = SampleRecords()[r].bytes;
    records.insert(records.end(), bytes.begin(), bytes.end());
  }
  return RspUd(records);
}

std::size_t Traced(const std::string& output, const std::string& label) {
  const std::vector<TracedTelegram> telegrams = TracedTelegrams(output);
  return static_cast<std::size_t>(std::count_if(
      telegrams.begin(), telegrams.end(), [&](const TracedTelegram& t) { return t.label == label; }));
}

std::vector<nlohmann::json> JsonLines(const std::string& output) {
  std::vector<nlohmann::json> polls;
  for (const std::string& line : Lines(output)) {
    if (!line.empty() && line[0] == '{') polls.push_back(nlohmann::json::parse(line));
  }
  return polls;
}

class ShortReplyMeter : public ::testing::Test {
 protected:
  ToolRun Read(std::vector<std::string> options) {
    std::vector<std::string> argv = {kTool, "read", "--port", meter_.path(), "--baud", "38400"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv);
  }

  const std::vector<std::uint8_t> reply_ = ShortReply();
  ScriptedMeterOnPty meter_{reply_};
};

TEST_F(ShortReplyMeter, ItsReplyIsThe79BytesOfNineRecords) { EXPECT_EQ(reply_.size(), 79u); }

TEST_F(ShortReplyMeter, EachPollIsOneTransactionAndNamesTheRegistersNotInTheReply) {
  const ToolRun run = Read({"--json", "--trace", "--cycles", "3"});
  // Every register the meter sends arrived: the others are no failure.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Traced(run.err, "Select Send"), 3u) << run.err;
  EXPECT_EQ(Traced(run.err, "Read Send"), 3u) << run.err;
  // Three selections, one global readout request, three data requests.
  EXPECT_EQ(meter_.requests(), 7);
  const std::vector<nlohmann::json> polls = JsonLines(run.out);
  ASSERT_EQ(polls.size(), 3u) << run.out;
  for (const nlohmann::json& poll : polls) {
    SCOPED_TRACE(poll.dump());
    EXPECT_EQ(poll.at("status"), "read");
    const auto& registers = poll.at("registers");
    ASSERT_EQ(registers.size(), 24u);
    for (std::size_t n = 0; n < 24; ++n) {
      SCOPED_TRACE("PARA" + std::to_string(n));
      const nlohmann::json& entry = registers[n];
      EXPECT_EQ(entry.at("register"), "PARA" + std::to_string(n));
      if (n < kShortRecords) {
        const SampleRecord& record = SampleRecords()[n];
        if (record.kind == SlotKind::kInteger) {
          EXPECT_EQ(entry.at("value").get<std::int32_t>(), record.intValue);
        } else {
          EXPECT_EQ(static_cast<float>(entry.at("value").get<double>()), record.floatValue);
          EXPECT_EQ(entry.at("unitFactor").get<std::int32_t>(), *record.unitFactor);
        }
      } else {
        EXPECT_FALSE(entry.contains("value"));
        EXPECT_FALSE(entry.contains("error")) << "the driver was not asked";
        EXPECT_EQ(entry.at("cause"), "not in this meter's reply");
      }
    }
    for (const auto& entry : poll.at("dates")) {
      EXPECT_EQ(entry.at("cause"), "not in this meter's reply") << entry.dump();
    }
  }
}

TEST_F(ShortReplyMeter, TheTableAndTheFailureLineNameTheCause) {
  const ToolRun table = Read({});
  EXPECT_EQ(table.status, 0);
  std::size_t rows = 0;
  for (const std::string& line : Lines(table.out)) {
    rows += line.ends_with("not in this meter's reply") ? 1 : 0;
  }
  EXPECT_EQ(rows, 24u - kShortRecords + 8) << table.out;
  EXPECT_NE(table.out.find("PARA1    "), std::string::npos);
  EXPECT_EQ(table.err,
            "kestrovalde read: meter 12345678: 9 of 32 registers delivered; PARA9, PARA10, PARA11, "
            "PARA12, PARA13, PARA14, PARA15, PARA16, PARA17, PARA18, PARA19, PARA20, PARA21, "
            "PARA22, PARA23, Time0, Time1, Time2, Time3, Time4, Time5, Time6, Time7: not in this "
            "meter's reply\n");
  const ToolRun verbose = Read({"--verbose"});
  EXPECT_EQ(verbose.out, table.out) << "the driver's message belongs to registers it was asked for";
}

// As a host that reads every register: each one the reply lacks runs a
// transaction of its own and fails with the driver's message.
TEST_F(ShortReplyMeter, AllRegistersAsksForEveryOneAsBefore) {
  const ToolRun run = Read({"--json", "--trace", "--all-registers"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Traced(run.err, "Select Send"), 1u + (24 - kShortRecords) + 8) << run.err;
  const std::vector<nlohmann::json> polls = JsonLines(run.out);
  ASSERT_EQ(polls.size(), 1u) << run.out;
  EXPECT_EQ(polls[0].at("status"), "partial");
  const auto& registers = polls[0].at("registers");
  EXPECT_EQ(static_cast<float>(registers.at(1).at("value").get<double>()), 123456792.0f);
  for (std::size_t n = kShortRecords; n < 24; ++n) {
    EXPECT_EQ(registers.at(n).at("error"), kReadFailed) << registers.at(n).dump();
    EXPECT_EQ(registers.at(n).at("cause"), "the reply holds no record for PARA" + std::to_string(n));
  }
}

// A meter the driver decodes nothing of (another make's records) is one
// transaction too: nothing of it can be delivered.
TEST(OneTransactionAPoll, AReplyWithNoneOfTheDriversRecordsIsOneTransaction) {
  ScriptedMeterOnPty meter(RspUd(std::vector<std::uint8_t>{0x04, 0x06, 0x11, 0x22, 0x33, 0x14}));
  const ToolRun run = RunProgram(
      {kTool, "read", "--port", meter.path(), "--baud", "38400", "--json", "--trace"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Traced(run.err, "Select Send"), 1u) << run.err;
  const nlohmann::json report = nlohmann::json::parse(Lines(run.out).at(0));
  EXPECT_EQ(report.at("status"), "not read");
  EXPECT_EQ(report.at("cause").get<std::string>().rfind(
                "the reply is intact but holds none of the records the driver reads", 0),
            0u)
      << report.dump();
}

// A record the driver finds but cannot store (a BCD digit above 9) fills
// no slot either: it is named with its own cause, and not asked for.
TEST(OneTransactionAPoll, ARecordWithoutANumberIsNamedAndNotAskedFor) {
  std::vector<std::uint8_t> records = SampleRecords()[0].bytes;  // PARA0
  const std::vector<std::uint8_t> energy = {0x0E, 0x06, 0x8A, 0x67, 0x45, 0x23, 0x01, 0x00};
  records.insert(records.end(), energy.begin(), energy.end());
  ScriptedMeterOnPty meter(RspUd(records));
  const ToolRun run = RunProgram(
      {kTool, "read", "--port", meter.path(), "--baud", "38400", "--json", "--trace"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Traced(run.err, "Select Send"), 1u) << run.err;
  const nlohmann::json report = nlohmann::json::parse(Lines(run.out).at(0));
  EXPECT_EQ(report.at("status"), "partial");
  const nlohmann::json& para1 = report.at("registers").at(1);
  EXPECT_FALSE(para1.contains("error")) << para1.dump();
  EXPECT_EQ(para1.at("cause"), "the reply's record for PARA1 holds no value the driver could store");
  EXPECT_EQ(report.at("registers").at(2).at("cause"), "not in this meter's reply");
}

// Against the simulated bus: an address no meter of the line has is
// selected once a poll, and a meter that acknowledges its selection but
// not its data request gets a second transaction, no more.
TEST(OneTransactionAPoll, AMeterIsGivenUpAtItsUnansweredSelectionOrItsSecondFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> simulate;
    std::string address;
    std::size_t selections;
    std::string cause;
  };
  const Case cases[] = {
      {"absent", {}, "22222222", 1, "no answer to the selection of secondary address 22222222"},
      {"silent at the data request",
       {"--fault", "silence"},
       "12345678",
       2,
       "the selection was acknowledged, the data request (REQ_UD2) was not answered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess simulator(SimulatorOnPtyCommand(kTool, c.simulate));
    const std::string port = simulator.ReadLine();
    ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
    const ToolRun run = RunProgram({kTool, "read", "--port", port, "--baud", "38400", "--address",
                                    c.address, "--json", "--trace", "--cycles", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Traced(run.err, "Select Send"), 2 * c.selections) << run.err;
    const std::vector<nlohmann::json> polls = JsonLines(run.out);
    ASSERT_EQ(polls.size(), 2u) << run.out;
    for (const nlohmann::json& poll : polls) {
      EXPECT_EQ(poll.at("status"), "not read");
      EXPECT_EQ(poll.at("cause").get<std::string>().rfind(c.cause, 0), 0u) << poll.dump();
    }
    EXPECT_EQ(simulator.Stop(), 0);
  }
}

}  // namespace
}  // namespace kv::test
