// `kestrovalde read` against `kestrovalde simulate` in another process, over
// a pseudo-terminal: the whole path a host takes, from the library's exports
// to the meter's telegrams.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include "read/traced_telegrams.h"
#include "support/child_process.h"
#include "support/simulator_process_on_pty.h"
#include "tools/simulator/meter_readout.h"

namespace kv::test {
namespace {

// Runs the command-line tool as a child process and checks its exit status and output, mostly
// against a second child process that plays the meter on a pseudo-terminal. A test starts the
// meter, passes the returned path as --port, and compares the output with what the simulator's own
// readout code, called in this process, gives for the same meter and readout index. That index
// advances with each successful poll of one meter process, so the order of reads within a test
// decides which values are expected.
const std::string kTool = KV_KESTROVALDE_PATH;

class ReadCommand : public ::testing::Test {
 protected:
  // Starts the simulated meter; returns the path of its pseudo-terminal.
  std::string StartMeter(std::vector<std::string> options = {}) {
    // The process is handed to meter_ because it has to keep running after this call, while the
    // test reads from its terminal.
    return StartSimulatorOnPty(kTool, options, meter_);
  }

  // Each call runs a new process of the tool to its end and returns its exit status: 0 for a read
  // meter, 1 for a failed read, 2 for bad arguments. Tests that need the status alone pass a null
  // output.
  int Read(std::vector<std::string> options, std::string* output) {
    std::vector<std::string> argv = {kTool, "read"};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess read(argv);
    EXPECT_TRUE(read.started());
    return read.Finish(output);
  }

  void TearDown() override {
    // Null in a test that never started a meter. Otherwise a simulator that ends with a non-zero
    // status fails the test even when its body passed.
    if (meter_) {
      EXPECT_EQ(meter_->Stop(), 0);
    }
  }

  std::unique_ptr<ChildProcess> meter_;
};

// One poll's JSON checked field by field against the readout the meter sent.
void ExpectReadout(const nlohmann::json& report, std::uint32_t index) {
  // Built from the default identity, so this helper fits only a meter started without --meter. The
  // index counts from zero: the first poll is 0.
  const sim::ExpectedReadings expected = sim::BuildReadout(sim::MeterIdentity{}, index).readings;
  const auto& registers = report.at("registers");
  // The loop below indexes up to kRegisterCount, so a wrong size has to end the helper here.
  ASSERT_EQ(registers.size(), sim::kRegisterCount);
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    SCOPED_TRACE("PARA" + std::to_string(n));
    const auto& r = registers[n];
    const sim::RegisterReading& e = expected.registers[n];
    EXPECT_EQ(r.at("register"), "PARA" + std::to_string(n));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    if (e.isFloat) {
      // JSON carries decimal text that parses to a double. Narrowing it to float first allows an
      // exact comparison: 0.1 as a double differs from 0.1f widened to double, but both are equal
      // as floats.
      EXPECT_EQ(static_cast<float>(r.at("value").get<double>()), e.floatValue);
    } else {
      EXPECT_EQ(r.at("value").get<std::int32_t>(), e.intValue);
    }
    // PARA0 to PARA18 carry a unit factor; from PARA19 on the key must be absent, not merely zero.
    if (n >= 19) {
      EXPECT_FALSE(r.contains("unitFactor"));
    } else {
      EXPECT_EQ(r.at("unitFactor").get<std::int32_t>(), e.unitFactor);
    }
  }
  const auto& dates = report.at("dates");
  ASSERT_EQ(dates.size(), sim::kDateCount);
  for (std::size_t n = 0; n < sim::kDateCount; ++n) {
    EXPECT_EQ(dates[n].at("register"), "Time" + std::to_string(n));
    EXPECT_EQ(dates[n].at("text"), expected.dates[n]);
  }
}

TEST_F(ReadCommand, JsonOfAFullPollCarriesEveryRegisterTheMeterSent) {
  const std::string port = StartMeter();
  std::string output;
  ASSERT_EQ(Read({"--port", port, "--address", "12345678", "--json"}, &output), 0) << output;
  ExpectReadout(nlohmann::json::parse(output), 0);
  EXPECT_EQ(nlohmann::json::parse(output).at("status"), "read");
}

TEST_F(ReadCommand, RepeatedPollsGetFreshValues) {
  const std::string port = StartMeter();
  std::string output;
  ASSERT_EQ(Read({"--port", port, "--json", "--cycles", "2"}, &output), 0) << output;
  // Each poll's object takes one line, so the first newline separates the two. The second parse
  // takes all the rest, and would throw if anything but white space followed the second object.
  const auto newline = output.find('\n');
  ASSERT_NE(newline, std::string::npos);
  ExpectReadout(nlohmann::json::parse(output.substr(0, newline)), 0);
  ExpectReadout(nlohmann::json::parse(output.substr(newline + 1)), 1);
}

TEST_F(ReadCommand, SilentMeterReportsTheDriversMessageAndExits1) {
  const std::string port = StartMeter({"--fault", "silence"});
  std::string output;
  ASSERT_EQ(Read({"--port", port, "--json", "--timeout", "50"}, &output), 1) << output;
  const auto report = nlohmann::json::parse(output);
  EXPECT_EQ(report.at("status"), "not read");
  EXPECT_EQ(report.at("error"), "读设备错误!");
  EXPECT_EQ(report.at("cause"),
            "the selection was acknowledged, the data request (REQ_UD2) was not answered");
  EXPECT_EQ(report.at("registers"), nlohmann::json::array()) << "the cause is not repeated";
  EXPECT_EQ(report.at("dates"), nlohmann::json::array());
}

TEST_F(ReadCommand, WrongMeterAddressIsNotAnswered) {
  const std::string port = StartMeter();
  std::string output;
  EXPECT_EQ(Read({"--port", port, "--address", "11111111", "--json", "--timeout", "50"}, &output),
            1);
  const auto report = nlohmann::json::parse(output);
  EXPECT_EQ(report.at("status"), "not read");
  // rfind with position 0 tests for a prefix, which leaves the rest of the cause's wording free.
  EXPECT_EQ(report.at("cause").get<std::string>().rfind("no answer to the selection", 0), 0u)
      << report.dump();
}

TEST_F(ReadCommand, BadArgumentsExit2) {
  const std::string port = StartMeter();
  EXPECT_EQ(Read({"--port", port, "--baud", "12345"}, nullptr), 2);
  EXPECT_EQ(Read({"--port", port, "--address", "123456789"}, nullptr), 2);
  // A bare device name is neither a path nor a COMn name, so it counts as a bad argument (2) and
  // not as a port that failed to open (1).
  EXPECT_EQ(Read({"--port", "ttyS0"}, nullptr), 2);
  EXPECT_EQ(Read({"--no-such-option"}, nullptr), 2);
}

TEST_F(ReadCommand, LeavesThePseudoTerminalAtTheBaudRateItWasGiven) {
  const std::string port = StartMeter();
  std::string output;
  ASSERT_EQ(Read({"--port", port, "--baud", "9600", "--json"}, &output), 0) << output;
  // As any program on the terminal sees it afterwards (stty shows the same).
  const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios seen{};
  // The reader has exited by now, but the simulator still holds the other end, so the terminal and
  // its settings remain to be looked at.
  ASSERT_EQ(tcgetattr(fd, &seen), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&seen), static_cast<speed_t>(B9600));
}

TEST_F(ReadCommand, TraceShowsEveryTelegramWithItsStampCountAndTheRepliesVerdict) {
  const std::string port = StartMeter();
  ChildProcess read({kTool, "read", "--port", port, "--json", "--trace"}, true);
  std::string output;
  ASSERT_EQ(read.Finish(&output), 0) << output;
  const std::vector<TracedTelegram> telegrams = TracedTelegrams(output);
  std::vector<std::string> labels;
  for (const TracedTelegram& telegram : telegrams) labels.push_back(telegram.label);
  const std::vector<std::string> expected = {"Select Send", "Select Receive", "List Send",
                                             "List Receive", "Read Send",   "Read Receive"};
  // Has to stop the test on a mismatch, since fixed positions up to 5 are indexed below.
  ASSERT_EQ(labels, expected) << output;
  // The address 12345678 travels lowest byte first, as 78 56 34 12, and the FF bytes are
  // wildcards. The length 0B counts the 11 bytes from 43 to the last FF; their sum is 0x6A2, whose
  // low byte A2 is the checksum.
  EXPECT_EQ(telegrams[0].hex, "68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A2 16");
  EXPECT_EQ(telegrams[1].hex, "E5");
  for (std::size_t i = 0; i < telegrams.size(); ++i) {
    SCOPED_TRACE(telegrams[i].label);
    // Two digits a byte with a space between bytes: the 17 bytes of the selection give 17 * 3 - 1
    // = 50 characters.
    EXPECT_EQ(telegrams[i].count * 3 - 1, telegrams[i].hex.size())
        << "the count is the bytes shown";
    if (i > 0) {
      EXPECT_GE(telegrams[i].ms, telegrams[i - 1].ms);
    }
  }
  EXPECT_EQ(telegrams[5].count, sim::kReadoutFrameSize);
  EXPECT_EQ(telegrams[5].remark, "checksum right, meter 12345678");
  EXPECT_EQ(telegrams[3].remark, "") << "only the data reply has a verdict";
}

// The moment a UTC text of the tool ("2024-05-01T10:00:00.123Z") names.
std::chrono::system_clock::time_point UtcTime(const std::string& text) {
  // A text that does not fit yields the epoch, which lies outside the caller's time window and so
  // fails there. The length is checked as well because sscanf still returns 7 when the final Z is
  // missing.
  std::tm utc{};
  int millis = -1;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7 ||
      text.size() != 24) {
    return {};
  }
  // tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm then reads
  // the fields as UTC, whatever the local time zone.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(millis);
}

// Each poll's object names the meter, the poll and its time, and carries
// the header of the reply as the meter sent it, and with --records every
// record; the table shows the header above the registers.
TEST_F(ReadCommand, EachPollCarriesTheRepliesHeaderItsNumberAndItsTime) {
  const std::string port = StartMeter({"--meter", "22222222:7:ABC"});
  sim::MeterIdentity meter;
  meter.identification = 22222222;
  meter.primaryAddress = 7;
  meter.manufacturer = *sim::EncodeManufacturer("ABC");
  // The reported time has only milliseconds, so without slack a poll right at the start could
  // appear to precede this finer clock reading.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  std::string output;
  ASSERT_EQ(Read({"--port", port, "--address", "22222222", "--json", "--cycles", "2", "--records"},
                 &output),
            0)
      << output;
  const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
  std::istringstream lines(output);
  for (std::uint32_t index = 0; index < 2; ++index) {
    SCOPED_TRACE("poll " + std::to_string(index + 1));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const auto report = nlohmann::json::parse(line);
    EXPECT_EQ(report.at("address"), "22222222");
    EXPECT_EQ(report.at("poll"), index + 1);
    const auto time = UtcTime(report.at("time"));
    EXPECT_TRUE(before <= time && time <= after) << report.at("time");
    // In a long frame the fixed header follows the four start bytes, C, A and CI: identification
    // at 7 to 10, manufacturer at 11 and 12, then version, medium, access number and status at 13
    // to 16.
    const std::vector<std::uint8_t> frame = sim::BuildReadout(meter, index).frame;
    const auto& header = report.at("header");
    EXPECT_EQ(header.at("identification"), "22222222");
    EXPECT_EQ(header.at("manufacturer"), "ABC");
    EXPECT_EQ(header.at("version"), frame[13]);
    EXPECT_EQ(header.at("medium"), "heat (outlet)");
    EXPECT_EQ(header.at("mediumCode"), frame[14]);
    EXPECT_EQ(header.at("accessNumber"), frame[15]);
    EXPECT_EQ(header.at("accessNumber"), index + 1);
    EXPECT_EQ(header.at("status"), frame[16]);
    EXPECT_EQ(header.at("statusText"), "no error");
    const auto& records = report.at("records");
    ASSERT_EQ(records.size(), 32u);
    EXPECT_EQ(records.at(1).at("quantity"), "energy");
    EXPECT_EQ(records.at(1).at("registers").at(0).at("register"), "PARA1");
  }

  output.clear();
  // The third readout from the same meter process, after the two polls above, hence access number
  // 3 in the expected text.
  ASSERT_EQ(Read({"--port", port, "--address", "22222222", "--records"}, &output), 0) << output;
  EXPECT_EQ(
      output.rfind(
          "Meter 22222222\nReply header: identification 22222222, manufacturer ABC, version 1, "
          "medium heat (outlet), access number 3, status 00 (no error)\nRegister ",
          0),
      0u)
      << output;
  const std::size_t records = output.find(
      "\nData records (EN 13757-3) of the reply, with the registers the driver "
      "took from them:\n");
  ASSERT_NE(records, std::string::npos) << output;
  // Searching from the heading onwards keeps the register table above it from satisfying the
  // check.
  EXPECT_NE(output.find(" PARA23\n", records), std::string::npos) << output;
}

// Uses no fixture, as there is no simulator process to start or stop; the built-in meter must give
// the same values as a simulated one's first readout.
TEST(ReadCommandBuiltin, WithoutAPortReadsTheBuiltInMeter) {
  ChildProcess read({kTool, "read", "--json"});
  std::string output;
  ASSERT_EQ(read.Finish(&output), 0) << output;
  ExpectReadout(nlohmann::json::parse(output), 0);
}

}  // namespace
}  // namespace kv::test
