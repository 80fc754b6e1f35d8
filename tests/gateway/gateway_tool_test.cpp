// `kestrovalde read` and `kestrovalde scan` with --port tcp://127.0.0.1:PORT:
// a loopback gateway (loopback_gateway.h) carries the connection to the
// pseudo-terminal that `kestrovalde simulate` serves two meters on. Read
// and scan find both; a refused, a malformed and a silent gateway, and one
// that closes the connection between polls, are each named in plain words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gateway/loopback_gateway.h"
#include "read/tool_run.h"
#include "support/child_process.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// "poll N/M: D of R registers delivered" with every register delivered.
bool AllDelivered(const std::string& summary) {
  // For "poll 1/3: 12 of 12 registers delivered" the colon is at 8 and " of " at 12: the first
  // number is the 2 characters from 10, the second runs from 16 to the next space.
  const auto colon = summary.find(": ");
  const auto of = summary.find(" of ");
  if (colon == std::string::npos || of == std::string::npos) return false;
  const std::string delivered = summary.substr(colon + 2, of - colon - 2);
  const std::string reads = summary.substr(of + 4, summary.find(' ', of + 4) - of - 4);
  // Comparing the texts is enough, since both numbers come from one line. "0 of 0" is refused, so
  // a poll that read nothing does not pass as complete.
  return delivered == reads && delivered != "0";
}

// Two meters served by the simulator, behind a gateway.
class GatewayTool : public ::testing::Test {
 protected:
  // The simulator has to run first: the first line it prints is the path of its pseudo-terminal,
  // which the gateway needs to connect to.
  void SetUp() override {
    simulator_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kTool, "simulate", "--pty", "--baud", "38400", "--delay", "2",
                                 "--meter", "11111111", "--meter", "22222222"});
    ASSERT_TRUE(simulator_->started());
    const std::string path = simulator_->ReadLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    gateway_ = std::make_unique<LoopbackGateway>(path);
    ASSERT_TRUE(gateway_->ready()) << gateway_->error();
  }
  void TearDown() override {
    // The gateway goes before the simulator whose terminal it uses. The simulator must then end
    // with status 0, so a failure on its side shows up here too.
    gateway_.reset();
    if (simulator_) {
      EXPECT_EQ(simulator_->Stop(), 0);
    }
  }

  std::unique_ptr<ChildProcess> simulator_;
  std::unique_ptr<LoopbackGateway> gateway_;
};

TEST_F(GatewayTool, ReadAndScanReachTheMetersThroughTheGateway) {
  const ToolRun read = RunProgram({kTool, "read", "--port", gateway_->url(), "--baud", "38400",
                                   "--address", "11111111,22222222", "--json"});
  EXPECT_EQ(read.status, 0) << read.err;
  std::vector<std::string> addresses;
  // Read prints one JSON object per line, in the order of --address, so the addresses are compared
  // unsorted. Scan below prints a single array for the whole run.
  for (const std::string& line : Lines(read.out)) {
    const nlohmann::json meter = nlohmann::json::parse(line);
    EXPECT_EQ(meter["status"], "read") << line;
    addresses.push_back(meter["address"].get<std::string>());
  }
  EXPECT_EQ(addresses, (std::vector<std::string>{"11111111", "22222222"}));

  const ToolRun scan =
      RunProgram({kTool, "scan", "--port", gateway_->url(), "--baud", "38400", "--json"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  const nlohmann::json found = nlohmann::json::parse(scan.out);
  std::vector<std::string> numbers;
  for (const nlohmann::json& meter : found) {
    numbers.push_back(meter["identification"].get<std::string>());
  }
  // Sorted because the order in which a scan finds the meters is not what is tested.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"11111111", "22222222"})) << scan.out;
  // One connection for each of the two runs: neither tool connects a second time on the way.
  EXPECT_EQ(gateway_->connections(), 2);
}

TEST_F(GatewayTool, AGatewayThatClosesIsAGonePortUntilItTakesTheToolAgain) {
  // 200 cycles at 0.1 s keep the tool polling well beyond the few polls needed here; the test
  // kills it at the end instead of waiting for them.
  ChildProcess read({kTool, "read", "--port", gateway_->url(), "--baud", "38400", "--address",
                     "11111111", "--json", "--cycles", "200", "--interval", "0.1"},
                    true);
  ASSERT_TRUE(read.started());
  // The lines of a poll: the meter's JSON object, notices, then "poll N/M: ...".
  auto nextPoll = [&read](std::vector<std::string>* lines) {
    // The bound keeps a tool that never prints a summary from holding the test in this loop.
    // Running out of lines and reading an empty one both return an empty string, which the callers
    // treat as a failure.
    for (int n = 0; n < 100; ++n) {
      const std::string line = read.ReadLine();
      if (line.empty()) return std::string();
      if (line.rfind("poll ", 0) == 0) return line;
      lines->push_back(line);
    }
    return std::string();
  };
  std::vector<std::string> first;
  const std::string firstSummary = nextPoll(&first);
  // A complete poll first, so that the failures after the close can be put down to the close.
  ASSERT_TRUE(AllDelivered(firstSummary)) << firstSummary;
  gateway_->CloseConnection();
  bool sawClosed = false;
  bool sawBack = false;
  bool readAgain = false;
  // Up to 50 polls for the whole course: the close is noticed, the port comes back, and a poll
  // delivers everything. The flags outlive a round because these steps may fall into different
  // polls.
  for (int polls = 0; polls < 50 && !readAgain; ++polls) {
    std::vector<std::string> lines;
    const std::string summary = nextPoll(&lines);
    ASSERT_FALSE(summary.empty());
    for (const std::string& line : lines) {
      if (Contains(line, "the port is gone (the gateway closed the connection")) sawClosed = true;
      if (Contains(line, "the port is back")) sawBack = true;
      // A closed connection must be reported as a lost port, not blamed on a meter that stays
      // silent.
      EXPECT_FALSE(Contains(line, "did not answer") || Contains(line, "not answered")) << line;
    }
    // Polls may fail between the close and the return. Once "the port is back" has been seen, the
    // same poll and those after it must be complete.
    if (sawClosed && !readAgain && !AllDelivered(summary)) {
      EXPECT_FALSE(sawBack) << "a poll after the port was back failed: " << summary;
    }
    // A complete poll counts only after the close was reported; one that finished before the tool
    // noticed would prove nothing.
    readAgain = sawClosed && AllDelivered(summary);
  }
  EXPECT_TRUE(sawClosed);
  EXPECT_TRUE(sawBack);
  EXPECT_TRUE(readAgain);
  // The first connection and the one made after the close.
  EXPECT_EQ(gateway_->connections(), 2);
  read.Stop(SIGKILL);
}

TEST(GatewayToolFailures, EachCauseIsNamed) {
  const RefusingPort refusing;
  LoopbackGateway silent;
  ASSERT_TRUE(silent.ready()) << silent.error();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string cause;
  };
  // Status 2 is for an address that cannot be parsed, such as port 99999, above the limit of
  // 65535. Status 1 is for a read or scan that fails on a well-formed one. A scan that finds
  // nobody still ends with 0, although it names the cause.
  const Case cases[] = {
      {"read, refused",
       {"read", "--port", refusing.url()},
       1,
       "the gateway 127.0.0.1:" + std::to_string(refusing.port()) +
           " refused the connection: nothing listens at port"},
      {"scan, refused", {"scan", "--port", refusing.url()}, 1, "refused the connection"},
      {"read, no such host",
       {"read", "--port", "tcp://no-such-gateway.invalid:10001"},
       1,
       "the host name no-such-gateway.invalid does not resolve"},
      {"read, malformed", {"read", "--port", "tcp://127.0.0.1"}, 2, "a gateway is tcp://HOST:PORT"},
      {"scan, malformed", {"scan", "--port", "tcp://127.0.0.1:99999"}, 2, "tcp://HOST:PORT"},
      {"read, silent",
       {"read", "--port", silent.url(), "--timeout", "100"},
       1,
       "nothing answered through the gateway 127.0.0.1:" + std::to_string(silent.port()) +
           ", which took the connection"},
      {"scan, silent",
       {"scan", "--port", silent.url(), "--timeout", "100"},
       0,
       "nothing answered through the gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunProgram(argv);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Only a part of the error output is compared, so a case may give as much of the sentence as
    // it wants to pin down.
    EXPECT_TRUE(Contains(run.err, c.cause)) << run.err;
    // A gateway has no baud rate to blame.
    if (Contains(c.name, "silent")) {
      EXPECT_FALSE(Contains(run.err, "try --baud")) << run.err;
    }
  }
}

}  // namespace
}  // namespace kv::test
