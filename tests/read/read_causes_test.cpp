// What `kestrovalde read` says when a meter cannot be read: the driver's
// message and, beside it, the cause the telegrams show, in one line of
// standard error per failed meter and poll. On a terminal the tool shows
// that it waits for a silent meter, and clears the notice before it writes
// anything else.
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
#include "tools/simulator/meter_readout.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;
const std::string kReadFailed = "\u8BFB\u8BBE\u5907\u9519\u8BEF!";  // the driver's message 5
const std::string kDash = " \u2014 ";

// A meter that the read fails on, and what the tool is to say of it.
struct MeterFailure {
  const char* name;
  std::vector<std::string> simulate;   // options of `kestrovalde simulate`
  std::vector<std::uint8_t> scripted;  // or the reply of a scripted meter
  std::vector<std::string> read;       // more options of `kestrovalde read`
  std::string address;                 // the meter read
  std::string cause;
  bool onTerminal = false;  // standard error on a pseudo-terminal
  std::string notice = {};  // the waiting notice it shows there
  bool nothingAnswered = false;  // and the line's settings are named
};

const std::string kSettingsNamed =
    "kestrovalde read: nothing on the line answered at 38400 baud, 8 data bits, even parity, 1 "
    "stop bit: meters set to another baud rate or parity stay silent (--baud, --parity)";

void PrintTo(const MeterFailure& failure, std::ostream* out) { *out << failure.name; }

// Records of another make: energy in kWh and volume in L as 32-bit
// integers, none of which the driver's patterns look for.
const std::vector<std::uint8_t> kOtherLayout = RspUd(std::vector<std::uint8_t>{
    0x04, 0x06, 0x11, 0x22, 0x33, 0x14, 0x04, 0x13, 0x21, 0x32, 0x43, 0x15});

std::vector<std::uint8_t> OtherMetersReply() {
  sim::MeterIdentity other;
  other.identification = 87654321;
  return sim::BuildReadout(other, 0).frame;
}

const MeterFailure kMeterFailures[] = {
    // The trace goes to the same terminal: the notice is cleared before each line.
    {"SilentMeterOnATerminal",
     {"--fault", "silence"},
     {},
     {"--trace"},
     "12345678",
     "the selection was acknowledged, the data request (REQ_UD2) was not answered",
     true,
     "waiting for meter 12345678 (data request) \u2026 up to "},
    // With --json the terminal shows no notice: JSON is for programs.
    {"AbsentMeterWithJsonOnATerminal",
     {},
     {},
     {"--json"},
     "11111111",
     "no answer to the selection of secondary address 11111111 (no meter of that identification "
     "number on the "
     "line, or it is silent)",
     true,
     {},
     true},
    {"Noise",
     {"--fault", "garbage"},
     {},
     {},
     "12345678",
     "the reply to the data request: the reply holds no telegram start (a 0x68 before any zero "
     "byte)"},
    {"BadChecksum",
     {"--fault", "bad-checksum"},
     {},
     {},
     "12345678",
     "the reply to the data request: the long frame's checksum is wrong"},
    {"CutFrame",
     {"--fault", "cut"},
     {},
     {},
     "12345678",
     "the reply to the data request: the long frame is cut short: its L field announces 217 bytes, "
     "108 are there"},
    {"AnotherMetersReply",
     {},
     OtherMetersReply(),
     {},
     "12345678",
     "the reply to the data request: the reply comes from meter 87654321, not from meter 12345678"},
    {"AnotherMakesLayout",
     {},
     kOtherLayout,
     {},
     "12345678",
     "the reply is intact but holds none of the records the driver reads (a meter of another "
     "layout: read "
     "--records shows its records)"},
    {"AcknowledgementForData",
     {},
     {0xE5},
     {},
     "12345678",
     "the data request was answered with 1 byte (E5), no telegram"},
};

class ReadCause : public ::testing::TestWithParam<MeterFailure> {};

TEST_P(ReadCause, OneLineNamesTheDriversMessageAndTheCause) {
  const MeterFailure& failure = GetParam();
  std::unique_ptr<ChildProcess> simulator;
  std::unique_ptr<ScriptedMeterOnPty> scripted;
  std::string port;
  if (!failure.scripted.empty()) {
    scripted = std::make_unique<ScriptedMeterOnPty>(failure.scripted);
    port = scripted->path();
  } else {
    simulator = std::make_unique<ChildProcess>(SimulatorOnPtyCommand(kTool, failure.simulate));
    port = simulator->ReadLine();
  }
  ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
  std::vector<std::string> argv = {kTool,   "read",      "--port", port,        "--baud",
                                   "38400", "--timeout", "50",     "--address", failure.address};
  argv.insert(argv.end(), failure.read.begin(), failure.read.end());
  const ToolRun run = RunProgram(argv, failure.onTerminal);
  EXPECT_EQ(run.status, 1) << run.out << run.err;

  const std::string expected = "kestrovalde read: meter " + failure.address +
                               ": not read: " + kReadFailed + kDash + failure.cause;
  std::vector<std::string> lines;
  for (const std::string& line : Lines(run.err)) {
    EXPECT_EQ(line.find("waiting"), std::string::npos) << "a notice was left: " << line;
    if (TracedTelegrams(line).empty()) lines.push_back(line);
  }
  std::vector<std::string> expectedLines = {expected};
  if (failure.nothingAnswered) expectedLines.push_back(kSettingsNamed);
  EXPECT_EQ(lines, expectedLines) << run.raw;
  if (failure.notice.empty()) {
    EXPECT_EQ(run.raw.find("waiting"), std::string::npos) << run.raw;
  } else {
    EXPECT_NE(run.raw.find(failure.notice), std::string::npos) << run.raw;
  }
  if (std::find(failure.read.begin(), failure.read.end(), "--json") == failure.read.end()) {
    // One line for the meter in the table too, not one a register.
    EXPECT_NE(run.out.find("\nnot read: " + kReadFailed + kDash + failure.cause + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("error:"), std::string::npos) << run.out;
  }
  if (simulator) {
    EXPECT_EQ(simulator->Stop(), 0);
  }
}

// A program that holds the port open without its lock (a terminal program,
// another M-Bus tool) may read the answers first: the poll names it, by pid,
// once; the simulator, which holds the line's other end, is not named.
TEST(ReadLineCause, AnotherProgramWithThePortOpenIsNamedBesideTheSettings) {
  ChildProcess simulator(SimulatorOnPtyCommand(kTool));
  const std::string port = simulator.ReadLine();
  ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
  ChildProcess holder({"/bin/sh", "-c", "exec 3<>\"$0\" && echo open && exec sleep 60", port});
  ASSERT_EQ(holder.ReadLine(), "open");
  const std::vector<std::string> read = {kTool,   "read",      "--port", port,       "--baud",
                                         "38400", "--timeout", "50",     "--address"};
  std::vector<std::string> absent = read;
  absent.push_back("22222222");
  const ToolRun run = RunProgram(absent);
  EXPECT_EQ(run.status, 1);
  const std::string named = "kestrovalde read: " + port +
                            " is also open in another program that takes no lock (pid " +
                            std::to_string(holder.pid()) +
                            ", sleep): it may take the meters' answers before the driver does";
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[1], named);
  EXPECT_EQ(lines[2], kSettingsNamed);

  // A meter that was read needs no such cause.
  std::vector<std::string> present = read;
  present.push_back("12345678");
  const ToolRun good = RunProgram(present);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(simulator.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, ReadCause, ::testing::ValuesIn(kMeterFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// --verbose lists every register with its error and cause; JSON names the
// meter's status, error and cause once.
TEST(ReadCauseDetail, VerboseGivesEveryRegisterItsCauseAndJsonTheMetersOnce) {
  ChildProcess simulator(SimulatorOnPtyCommand(kTool, {"--fault", "bad-checksum"}));
  const std::string port = simulator.ReadLine();
  const std::string cause = "the reply to the data request: the long frame's checksum is wrong";
  const std::vector<std::string> read = {kTool,    "read",  "--port",    port,
                                         "--baud", "38400", "--timeout", "50"};
  std::vector<std::string> verbose = read;
  verbose.push_back("--verbose");
  const ToolRun table = RunProgram(verbose);
  EXPECT_EQ(table.status, 1);
  std::size_t rows = 0;
  for (const std::string& line : Lines(table.out)) {
    rows += line.ends_with("error: " + kReadFailed + kDash + cause) ? 1 : 0;
  }
  EXPECT_EQ(rows, 32u) << table.out;
  EXPECT_EQ(Lines(table.err).size(), 1u) << table.err;

  std::vector<std::string> json = read;
  json.push_back("--json");
  const ToolRun object = RunProgram(json);
  const auto report = nlohmann::json::parse(object.out);
  EXPECT_EQ(report.at("status"), "not read");
  EXPECT_EQ(report.at("error"), kReadFailed);
  EXPECT_EQ(report.at("cause"), cause);
  EXPECT_EQ(object.out.find(cause), object.out.rfind(cause)) << "the cause once: " << object.out;
  EXPECT_EQ(report.at("registers"), nlohmann::json::array());
  EXPECT_EQ(report.at("dates"), nlohmann::json::array());
  EXPECT_TRUE(report.at("header").is_null()) << "a damaged reply has no header to show";
  EXPECT_EQ(simulator.Stop(), 0);
}

}  // namespace
}  // namespace kv::test
