// `kestrovalde scan` as a user runs it: against `kestrovalde simulate` in
// another process and against its built-in meters, over pseudo-terminals,
// with its progress on a terminal and nowhere else, and refusing what it
// cannot do with the exit status that says why.
#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "terminal_process.h"
#include "tools/cli/scan/builtin_scan_bus.h"

namespace kv::test {
namespace {

using cli::kBuiltinScanBus;

// Starts the built tool as a child process and judges it by its exit status, its output and what
// it writes to a terminal. Most tests first serve meters from a simulate process through StartLine
// and hand the pseudo-terminal path it prints to one or more scans; others open a pseudo-terminal
// of their own, use the built-in meters or need no line at all. The fixture owns the simulator and
// stops it after the test, so the scans of one test share a line and run one after another.
const std::string kTool = KV_KESTROVALDE_PATH;
constexpr auto kPatience = std::chrono::seconds(60);
// What the progress line says; it must not appear where no progress is shown (standard error no terminal).
constexpr const char* kProgress = " probes, ";

class ScanCommand : public ::testing::Test {
 protected:
  // A line of meters served by `kestrovalde simulate` at 38400 baud; the
  // path of its pseudo-terminal.
  std::string StartLine(const std::vector<std::string>& meters) {
    std::vector<std::string> argv = {kTool, "simulate", "--pty", "--baud", "38400", "--delay", "2"};
    for (const std::string& meter : meters) {
      argv.push_back("--meter");
      argv.push_back(meter);
    }
    simulator_ = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(simulator_->started());
    return simulator_->ReadLine();
  }

  void TearDown() override {
    // Tests without a simulator leave the pointer null. For the others, a simulator that crashed
    // or failed during the test shows here as a status other than 0.
    if (simulator_) {
      EXPECT_EQ(simulator_->Stop(), 0);
    }
  }

  std::unique_ptr<ChildProcess> simulator_;
};

// The JSON entry for a found meter with version 1, medium 4 and a number no other meter shares.
// The address is passed in rather than worked out, so the tests state the text they expect.
nlohmann::json Meter(const char* identification, const char* manufacturer, int primary,
                     const char* address) {
  return {{"status", "found"},
          {"identification", identification},
          {"manufacturer", manufacturer},
          {"version", 1},
          {"medium", "heat (outlet)"},
          {"mediumCode", 4},
          {"primary", primary},
          {"address", address},
          {"sharesIdentification", false}};
}

TEST_F(ScanCommand, JsonListsEveryMeterOfALineServedByAnotherProcess) {
  const std::string port =
      StartLine({"12345670:1", "12345671:5", "00000000:250:ABC", "99999999:7"});
  const TerminalRun run = RunWithErrorsOnATerminal(
      {kTool, "scan", "--port", port, "--baud", "38400", "--json"}, kPatience);
  ASSERT_EQ(run.status, 0) << run.output << run.terminal;
  // The elements are objects, not pairs of a name and a value, so nlohmann::json makes an array of
  // this list. Arrays compare in order: the entries must come sorted by number, although 00000000
  // was third on the simulator's command line.
  const nlohmann::json expected = {Meter("00000000", "ABC", 250, "0000000043040104"),
                                   Meter("12345670", "KVD", 1, "12345670C42E0104"),
                                   Meter("12345671", "KVD", 5, "12345671C42E0104"),
                                   Meter("99999999", "KVD", 7, "99999999C42E0104")};
  EXPECT_EQ(nlohmann::json::parse(run.output), expected);
  EXPECT_EQ(run.terminal.find(kProgress), std::string::npos) << "progress beside --json";
}

TEST_F(ScanCommand, AnAddressItPrintsIsAMaskItTakes) {
  const std::string port = StartLine({"12345670:1", "12345671:5", "00000001:6:ABC"});
  ChildProcess all({kTool, "scan", "--port", port, "--baud", "38400", "--json"}, true);
  std::string output;
  ASSERT_EQ(all.Finish(&output), 0) << output;
  const nlohmann::json meters = nlohmann::json::parse(output);
  ASSERT_EQ(meters.size(), 3u) << output;
  for (const nlohmann::json& meter : meters) {
    const std::string address = meter["address"];
    SCOPED_TRACE(address);
    ChildProcess one({kTool, "scan", "--port", port, "--baud", "38400", "--json", "--mask", address},
                     true);
    std::string found;
    ASSERT_EQ(one.Finish(&found), 0) << found;
    // The whole entry must come back, primary address included, and nothing else. The explicit
    // array() is needed because a single value in braces may be taken as the value itself.
    EXPECT_EQ(nlohmann::json::parse(found), nlohmann::json::array({meter})) << found;
  }
}

// Two makes with one number keep the scan busy for some 255 probes after
// 40000000, the first meter found: long enough to be stopped.
TEST_F(ScanCommand, CtrlCPrintsWhatWasFoundAndExits130) {
  const std::string port = StartLine({"40000000:3", "12345678:1", "12345678:2:ABC"});
  {
    ChildProcess scan({kTool, "scan", "--port", port, "--baud", "38400"}, true);
    const std::string heading = scan.ReadLine();
    EXPECT_EQ(heading.rfind("Identification  Manufacturer", 0), 0u) << heading;
    const std::string row = scan.ReadLine();
    // Reading this row before the signal is sent makes sure that one meter has been found and the
    // scan is still running. A search with rfind from position 0 tests for a prefix.
    EXPECT_EQ(row.rfind("40000000        KVD           1        heat (outlet)     3", 0), 0u)
        << "printed as soon as found: " << row;
    scan.Signal(SIGINT);
    std::string rest;
    // 130 is 128 plus the number of SIGINT, 2, as shells report it.
    EXPECT_EQ(scan.Finish(&rest), 130) << rest;
    EXPECT_NE(rest.find("interrupted: 1 meter found before the scan was stopped"),
              std::string::npos)
        << rest;
    // The search had not yet told the two meters of this number apart, so neither may be listed.
    EXPECT_EQ(rest.find("12345678"), std::string::npos) << rest;
  }
  // The first scan has ended by the end of the block above, so the port is free again. This run is
  // not read until it is over, so the moment for the signal is set by time instead of by a row.
  ChildProcess json({kTool, "scan", "--port", port, "--baud", "38400", "--json"});
  // Well into the manufacturer's 255 probes (20 s), well past 40000000 (1 s).
  std::this_thread::sleep_for(std::chrono::seconds(4));
  json.Signal(SIGINT);
  std::string output;
  EXPECT_EQ(json.Finish(&output), 130) << output;
  // Even when interrupted, the output has to be one complete JSON document.
  const nlohmann::json found = nlohmann::json::parse(output);
  ASSERT_EQ(found.size(), 1u) << output;
  EXPECT_EQ(found[0]["address"], "40000000C42E0104");
}

TEST_F(ScanCommand, WhatItCannotMakeOutIsInTheTableAndTheJson) {
  // Every second answer of 12345670 lost: it acknowledges, then its data
  // request goes unanswered.
  simulator_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      kTool, "simulate", "--pty", "--baud", "38400", "--delay", "2", "--meter", "12345671",
      "--meter", "12345679", "--meter", "40000000", "--meter", "12345670", "--fault", "silence",
      "--fault-every", "2", "--fault-scope", "all", "--fault-meter", "12345670"});
  ASSERT_TRUE(simulator_->started());
  const std::string port = simulator_->ReadLine();
  ChildProcess table({kTool, "scan", "--port", port, "--baud", "38400"});
  std::string output;
  ASSERT_EQ(table.Finish(&output), 0) << output;
  // A mask of 12345670's, whichever the search had come to.
  auto selectsTheFlakyMeter = [](const std::string& address) {
    const std::string flaky = "12345670";
    if (address.size() != 16 || address.substr(8) != "FFFFFFFF") return false;
    for (std::size_t i = 0; i < flaky.size(); ++i) {
      if (address[i] != 'F' && address[i] != flaky[i]) return false;
    }
    return true;
  };
  const std::size_t row = output.find("\n  not made out: acknowledged by one meter that then did "
                                      "not answer its data request");
  ASSERT_NE(row, std::string::npos) << output;
  // The address is the last column of the row, so its 16 characters stand just before the line
  // break that was found. This check keeps the subtraction from going below zero.
  ASSERT_GE(row, 16u);
  EXPECT_TRUE(selectsTheFlakyMeter(output.substr(row - 16, 16))) << output;
  EXPECT_NE(output.find("--retries", row), std::string::npos) << output;
  ChildProcess json({kTool, "scan", "--port", port, "--baud", "38400", "--json"});
  output.clear();
  ASSERT_EQ(json.Finish(&output), 0) << output;
  const nlohmann::json entries = nlohmann::json::parse(output);
  ASSERT_EQ(entries.size(), 4u) << output;
  // The three healthy meters come first and the unresolved entry last.
  const nlohmann::json& unresolved = entries[3];
  EXPECT_EQ(unresolved["status"], "unresolved");
  EXPECT_TRUE(selectsTheFlakyMeter(unresolved["address"])) << unresolved;
  EXPECT_EQ(unresolved["identification"], unresolved["address"].get<std::string>().substr(0, 8));
  // The mask leaves the manufacturer open, and an open field is null, not a made-up value.
  EXPECT_TRUE(unresolved["manufacturer"].is_null());
  EXPECT_NE(unresolved["cause"].get<std::string>().find("--retries"), std::string::npos);
}

TEST_F(ScanCommand, ALineWhereNothingAnswersNamesItsSettings) {
  int master = -1;
  int line = -1;
  // The test holds the other end and never writes to it, which makes a silent line. Both ends stay
  // open until the scan is over, because closing the master would hang up the port rather than
  // leave it quiet.
  ASSERT_EQ(openpty(&master, &line, nullptr, nullptr, nullptr), 0);
  char name[256] = {};
  ASSERT_EQ(ttyname_r(line, name, sizeof name), 0);
  ChildProcess scan({kTool, "scan", "--port", name, "--parity", "none"}, true);
  std::string output;
  EXPECT_EQ(scan.Finish(&output), 0) << output;
  EXPECT_NE(output.find("No meter found."), std::string::npos) << output;
  // One telegram is enough: when nothing answers the mask for all meters, there is nothing to
  // split. The baud rate is the default, the parity the one given.
  EXPECT_NE(output.find("nothing answered any of 1 telegram at 2400 baud, 8 data bits, no parity: "
                        "meters set to another baud rate or parity stay silent"),
            std::string::npos)
      << output;
  close(line);
  close(master);
}

TEST_F(ScanCommand, TheBuiltInMetersWithProgressOnATerminal) {
  const TerminalRun run = RunWithErrorsOnATerminal({kTool, "scan", "--baud", "38400"}, kPatience);
  ASSERT_EQ(run.status, 0) << run.output << run.terminal;
  EXPECT_NE(run.terminal.find(kProgress), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find("meters found"), std::string::npos) << run.terminal;
  // Masks may still split: the time left is a least, or not known; never
  // "about" a figure the search may overrun.
  EXPECT_TRUE(run.terminal.find(" left") != std::string::npos) << run.terminal;
  EXPECT_EQ(run.terminal.find(", about "), std::string::npos) << run.terminal;
  // The heading and one line a meter, each as it was found.
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (auto end = run.output.find('\n'); end != std::string::npos;
       start = end + 1, end = run.output.find('\n', start)) {
    lines.push_back(run.output.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), kBuiltinScanBus.size() + 1) << run.output;
  EXPECT_EQ(lines[0].rfind("Identification  Manufacturer  Version  Medium", 0), 0u) << lines[0];
  std::vector<std::string> rows(lines.begin() + 1, lines.end());
  // Rows are printed as meters are found, so they are sorted before being compared by position.
  // This holds only while kBuiltinScanBus is in ascending order and its numbers have eight digits
  // without a leading zero, which to_string would drop.
  std::sort(rows.begin(), rows.end());
  for (std::size_t i = 0; i < kBuiltinScanBus.size(); ++i) {
    const std::string id = std::to_string(kBuiltinScanBus[i]);
    EXPECT_EQ(rows[i].rfind(id + "        KVD           1        heat (outlet)     ", 0), 0u)
        << rows[i];
    EXPECT_NE(rows[i].find(id + "C42E0104"), std::string::npos) << rows[i];
  }
}

TEST_F(ScanCommand, PrimaryScanShowsNoProgressWhenStandardErrorIsNoTerminal) {
  // The two meters sit at both ends of the address range. A primary scan waits at each silent
  // address, so the least timeout, 1, keeps the run short; 0 is refused.
  const std::string port = StartLine({"22222222:0", "33333333:250:ABC"});
  ChildProcess scan(
      {kTool, "scan", "--primary", "--port", port, "--baud", "38400", "--timeout", "1"}, true);
  std::string output;
  ASSERT_EQ(scan.Finish(&output), 0) << output;
  // Compared whole rather than searched, so that any extra text in the captured output fails the
  // test.
  EXPECT_EQ(output,
            "Identification  Manufacturer  Version  Medium            Primary  Address\n"
            "22222222        KVD           1        heat (outlet)     0        22222222C42E0104\n"
            "33333333        ABC           1        heat (outlet)     250      3333333343040104\n");
}

TEST_F(ScanCommand, PortThatCannotBeOpenedExits1WithTheReason) {
  // A pseudo-terminal that another program holds, as serial tools hold a port.
  int master = -1;
  int held = -1;
  ASSERT_EQ(openpty(&master, &held, nullptr, nullptr, nullptr), 0);
  char name[256] = {};
  ASSERT_EQ(ttyname_r(held, name, sizeof name), 0);
  // The lock belongs to this open descriptor, so the scan's own opening of the same path meets it
  // as another program's. It lasts until held is closed, which is why that waits until after the
  // loop.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const struct {
    std::string port;
    std::string reason;
  } cases[] = {
      {"/dev/kestrovalde-no-such-port", "/dev/kestrovalde-no-such-port does not exist"},
      {name, std::string(name) + " is in use: another program holds its lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    ChildProcess scan({kTool, "scan", "--port", c.port, "--json"}, true);
    std::string output;
    EXPECT_EQ(scan.Finish(&output), 1) << output;
    EXPECT_NE(output.find("kestrovalde scan: cannot open " + c.port + ": "), std::string::npos)
        << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
  }
  close(held);
  close(master);
}

// Each case must be refused as a usage error, before any port is opened. ttyS0 is a bad argument
// and gives 2, whereas the well-formed path of a missing device in the test above gives 1.
// 1234A678FFFFFFFF has the right length, but its number part takes only digits and F.
TEST_F(ScanCommand, BadArgumentsExit2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--mask", "1234"},
      {"--mask", "1234A678FFFFFFFF"},
      {"--primary", "--mask", "1234FFFFFFFFFFFF"},
      {"--primary", "--secondary"},
      {"--baud", "12345"},
      {"--parity", "sometimes"},
      {"--timeout", "0"},
      {"--retries", "11"},
      {"--retries", "-1"},
      {"--timeout", "-1"},
      {"--port", ""},
      {"--port", "ttyS0"},
      {"--no-such-option"},
      {"--manufacturers"},  // gone: the manufacturer needs no option any more
  };
  for (const auto& arguments : cases) {
    std::vector<std::string> argv = {kTool, "scan"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
    ChildProcess scan(argv, true);
    std::string output;
    EXPECT_EQ(scan.Finish(&output), 2) << output;
    // The message has to come first in the output and name the command.
    EXPECT_EQ(output.rfind("kestrovalde scan: ", 0), 0u) << output;
  }
}

}  // namespace
}  // namespace kv::test
