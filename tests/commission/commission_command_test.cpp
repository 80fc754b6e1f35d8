// `kestrovalde set-address` and `kestrovalde set-baud` as a technician runs
// them: against a line of meters served by `kestrovalde simulate` in another
// process on a pseudo-terminal, each change then checked by other commands
// of the tool (a primary scan, a read through the driver) that see what the
// meters now hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and error
};

ToolRun RunTool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), kTool);
  ChildProcess child(argv, true);
  ToolRun run;
  run.status = child.Finish(&run.output);
  return run;
}

// Every line of `output` starts with `prefix`.
bool EveryLineStartsWith(const std::string& output, const std::string& prefix) {
  std::size_t start = 0;
  while (start < output.size()) {
    if (output.compare(start, prefix.size(), prefix) != 0) return false;
    const std::size_t end = output.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return !output.empty();
}

class Commissioning : public ::testing::Test {
 protected:
  // A line of meters served by `kestrovalde simulate` at `baud`, with the
  // simulator options `extra`; the path of its pseudo-terminal.
  std::string StartLine(const std::vector<std::string>& meters, const std::string& baud,
                        const std::vector<std::string>& extra = {},
                        const std::vector<std::string>& line = {"--pty"}) {
    std::vector<std::string> argv = {kTool, "simulate"};
    argv.insert(argv.end(), line.begin(), line.end());
    for (const char* option : {"--baud", baud.c_str(), "--delay", "5"}) argv.push_back(option);
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const std::string& meter : meters) {
      argv.push_back("--meter");
      argv.push_back(meter);
    }
    simulator_ = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(simulator_->started());
    port_ = simulator_->ReadLine();
    return port_;
  }

  void TearDown() override {
    if (simulator_) {
      EXPECT_EQ(simulator_->Stop(), 0);
    }
  }

  // Identification number -> primary address of every meter that REQ_UD2
  // reaches at a primary address (a primary scan: every address tried).
  std::map<std::string, int> PrimaryAddresses(const std::string& baud) {
    const ToolRun scan = RunTool(
        {"scan", "--primary", "--port", port_, "--baud", baud, "--json", "--timeout", "10"});
    EXPECT_EQ(scan.status, 0) << scan.output;
    std::map<std::string, int> addresses;
    const std::size_t json = scan.output.find('[');
    if (json == std::string::npos) return addresses;
    for (const nlohmann::json& meter : nlohmann::json::parse(scan.output.substr(json))) {
      if (meter["status"] == "found") addresses[meter["identification"]] = meter["primary"];
    }
    return addresses;
  }

  ToolRun SetAddress(const std::string& id, const std::string& primary,
                     std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"set-address", "--port", port_,       "--baud", "38400",
                                     "--address",   id,       "--primary", primary};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunTool(argv);
  }

  ToolRun Read(const std::string& id, const std::string& baud) {
    return RunTool({"read", "--port", port_, "--baud", baud, "--address", id, "--json"});
  }

  std::unique_ptr<ChildProcess> simulator_;
  std::string port_;
};

TEST_F(Commissioning, TheAddressSetIsReadBackThereAndTheMeterStillReads) {
  StartLine({"11111111:0", "22222222:5"}, "38400");
  const ToolRun set = SetAddress("11111111", "7");
  ASSERT_EQ(set.status, 0) << set.output;
  EXPECT_EQ(set.output,
            "11111111: primary address 0 changed to 7 (confirmed: its reply at 7 "
            "names it)\n");
  const std::map<std::string, int> expected = {{"11111111", 7}, {"22222222", 5}};
  EXPECT_EQ(PrimaryAddresses("38400"), expected);
  const ToolRun read = Read("11111111", "38400");
  EXPECT_EQ(read.status, 0) << read.output;
  // Asked again, it has the address already and writes nothing.
  const ToolRun again = SetAddress("11111111", "7");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output, "11111111: at primary address 7 already; nothing written\n");
}

// Behind a transparent TCP gateway (the simulator's loopback listener) the
// same commands reach the meters through the same port text.
TEST_F(Commissioning, TheAddressIsSetThroughATcpGateway) {
  const std::string gateway =
      StartLine({"11111111:0", "22222222:5"}, "38400", {}, {"--listen", "tcp://127.0.0.1:0"});
  ASSERT_EQ(gateway.rfind("tcp://127.0.0.1:", 0), 0u) << gateway;
  const ToolRun set = SetAddress("11111111", "9");
  ASSERT_EQ(set.status, 0) << set.output;
  EXPECT_EQ(set.output,
            "11111111: primary address 0 changed to 9 (confirmed: its reply at 9 "
            "names it)\n");
  const std::map<std::string, int> expected = {{"11111111", 9}, {"22222222", 5}};
  EXPECT_EQ(PrimaryAddresses("38400"), expected);
  const ToolRun read = Read("11111111", "38400");
  EXPECT_EQ(read.status, 0) << read.output;
}

TEST_F(Commissioning, ATakenAddressIsRefusedUnlessForced) {
  StartLine({"11111111:0", "22222222:5"}, "38400");
  const ToolRun refused = SetAddress("11111111", "5");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_EQ(refused.output,
            "kestrovalde set-address: primary address 5 is taken: meter 22222222 answers there; "
            "nothing written (--force writes it all the same)\n");
  const std::map<std::string, int> untouched = {{"11111111", 0}, {"22222222", 5}};
  EXPECT_EQ(PrimaryAddresses("38400"), untouched);

  const ToolRun forced = SetAddress("11111111", "5", {"--force"});
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_NE(forced.output.find("11111111: primary address 0 changed to 5"), std::string::npos)
      << forced.output;
  EXPECT_NE(forced.output.find("primary address 5 is shared now"), std::string::npos)
      << forced.output;
  // The two answer at 5 together now; moving the other one away leaves
  // each at an address of its own.
  const ToolRun moved = SetAddress("22222222", "6");
  EXPECT_EQ(moved.status, 0) << moved.output;
  const std::map<std::string, int> apart = {{"11111111", 5}, {"22222222", 6}};
  EXPECT_EQ(PrimaryAddresses("38400"), apart);
}

TEST_F(Commissioning, AMeterThatIsNotThereIsNotAcknowledged) {
  StartLine({"11111111:0"}, "38400");
  const ToolRun set = SetAddress("33333333", "9");
  EXPECT_EQ(set.status, 1) << set.output;
  EXPECT_EQ(set.output,
            "kestrovalde set-address: meter 33333333 did not acknowledge its selection by "
            "secondary address at 38400 baud (no E5): no meter with that identification number "
            "answers at these line settings\n");
  const ToolRun baud = RunTool({"set-baud", "--port", port_, "--line-baud", "38400", "--address",
                                "33333333", "--baud", "9600"});
  EXPECT_EQ(baud.status, 1) << baud.output;
  EXPECT_NE(baud.output.find("kestrovalde set-baud: meter 33333333 did not acknowledge its "
                             "selection"),
            std::string::npos)
      << baud.output;
}

TEST_F(Commissioning, ALostAcknowledgementIsNotTakenForAConfirmation) {
  // Its fifth answer lost: selection, data request, selection again, data
  // request again, then the E5 of the write.
  StartLine({"11111111:0"}, "38400",
            {"--fault", "silence", "--fault-every", "5", "--fault-scope", "all"});
  const ToolRun set = SetAddress("11111111", "7", {"--retries", "0"});
  EXPECT_EQ(set.status, 1) << set.output;
  EXPECT_EQ(set.output,
            "kestrovalde set-address: not acknowledged: meter 11111111 sent no E5 for the new "
            "address 7; whether it took it is unknown (run set-address again: the meter's reply "
            "shows the address it has)\n");
  // The meter took it all the same, and the run the message asks for says so.
  const ToolRun again = SetAddress("11111111", "7", {"--retries", "0"});
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output, "11111111: at primary address 7 already; nothing written\n");
}

TEST_F(Commissioning, TheBaudSwitchIsConfirmedAtTheNewRate) {
  // Meters that hear only a master at their own rate.
  StartLine({"11111111:1", "22222222:2"}, "9600", {"--terminal-rate"});
  const ToolRun set = RunTool({"set-baud", "--port", port_, "--line-baud", "9600", "--address",
                               "11111111", "--baud", "38400"});
  ASSERT_EQ(set.status, 0) << set.output;
  EXPECT_EQ(set.output,
            "11111111: baud rate 9600 changed to 38400 (confirmed: selected and "
            "read at 38400 baud)\n");
  EXPECT_EQ(Read("11111111", "38400").status, 0) << "it stays at the new rate";
  EXPECT_EQ(Read("11111111", "9600").status, 1) << "it left the old rate";
  EXPECT_EQ(Read("22222222", "9600").status, 0) << "the other meter kept its rate";
}

TEST_F(Commissioning, AMeterNotThereAtTheNewRateIsReadAtTheOldOne) {
  // It falls back 1 ms after the switch, before anything at the new rate can
  // reach it.
  StartLine({"11111111:1"}, "9600", {"--terminal-rate", "--baud-switch-timeout", "1"});
  const ToolRun set = RunTool({"set-baud", "--port", port_, "--line-baud", "9600", "--address",
                               "11111111", "--baud", "38400"});
  EXPECT_EQ(set.status, 1) << set.output;
  EXPECT_EQ(set.output.rfind("kestrovalde set-baud: not confirmed: meter 11111111 acknowledged "
                             "the switch to 38400 baud at 9600 baud, but does not answer at "
                             "38400 baud: ",
                             0),
            0u)
      << set.output;
  const std::string recovery =
      "it goes back to 9600 baud after its own time-out, as EN 13757-2 "
      "has it: read it there (kestrovalde read --port " +
      port_ + " --baud 9600 --address 11111111)\n";
  EXPECT_NE(set.output.find(recovery), std::string::npos) << set.output;
  EXPECT_EQ(Read("11111111", "9600").status, 0) << "the way out the message names";
}

TEST_F(Commissioning, BadArgumentsExit2) {
  const std::vector<std::vector<std::string>> cases = {
      {"set-address", "--port", "/dev/null", "--address", "11111111", "--primary", "251"},
      {"set-address", "--port", "/dev/null", "--address", "11111111", "--primary", "-1"},
      {"set-address", "--port", "/dev/null", "--address", "1234x678", "--primary", "3"},
      {"set-address", "--port", "/dev/null", "--address", "123456789", "--primary", "3"},
      {"set-address", "--address", "11111111", "--primary", "3"},
      {"set-address", "--port", "/dev/null", "--address", "11111111"},
      {"set-address", "--port", "ttyS0", "--address", "11111111", "--primary", "3"},
      {"set-address", "--port", "/dev/null", "--address", "11111111", "--primary", "3", "--baud",
       "12345"},
      {"set-baud", "--port", "/dev/null", "--address", "11111111", "--baud", "57600"},
      {"set-baud", "--port", "/dev/null", "--address", "11111111", "--baud", "2400"},
      {"set-baud", "--port", "/dev/null", "--address", "11111111", "--baud", "9600", "--line-baud",
       "12345"},
      {"set-baud", "--port", "/dev/null", "--address", "11111111"},
  };
  for (const auto& arguments : cases) {
    std::string text;
    for (const std::string& a : arguments) text += a + " ";
    SCOPED_TRACE(text);
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(EveryLineStartsWith(run.output, "kestrovalde " + arguments[0] + ": "))
        << run.output;
  }
}

}  // namespace
}  // namespace kv::test
