// `kestrovalde simulate` as another process would use it: start it, read the
// path from its first line, talk M-Bus to it, stop it with a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "simulator/hex_bytes.h"
#include "simulator/line_client.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/meter_readout.h"

extern char** environ;

namespace kv::sim {
namespace {

using test::Hex;
using test::LineClient;

constexpr auto kGenerous = std::chrono::seconds(10);

class SimulateProcess {
 public:
  explicit SimulateProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {KV_KESTROVALDE_PATH, "simulate"});
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }

  ~SimulateProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool Started() const { return pid_ > 0; }

  // The first line of standard output, without its newline.
  std::string FirstLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "(no line: " + line + ")";
  }

  // Sends the signal and waits for the exit: standard output closes when the
  // process ends. Returns the exit status, or -1 when it did not exit normally.
  int StopWith(int signal) {
    kill(pid_, signal);
    return AwaitExit();
  }

  int AwaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    char buffer[256];
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      ended = read(out_, buffer, sizeof buffer) <= 0;  // end of output: the process is exiting
    }
    if (!ended) return -2;  // still running; the destructor kills it
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -3;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(SimulateCommand, PrintsThePathFirstAndServesTheMeterUntilSigterm) {
  SimulateProcess simulator({"--pty", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.Started());
  const std::string path = simulator.FirstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  LineClient client(path);
  ASSERT_TRUE(client.IsOpen()) << path;
  ASSERT_TRUE(client.Write(test::kSelect12345678));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(test::kGlobalReadout));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(test::kReqUd2Selected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(MeterIdentity{}, 0).frame);
  ASSERT_TRUE(client.Write(test::kReqUd2Selected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(MeterIdentity{}, 1).frame);

  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

TEST(SimulateCommand, AddressesAndFaultComeFromTheOptions) {
  SimulateProcess simulator({"--address", "87654321", "--primary", "9", "--manufacturer", "ABC",
                             "--fault", "cut", "--fault-every", "2", "--baud", "38400"});
  ASSERT_TRUE(simulator.Started());
  LineClient client(simulator.FirstLine());
  ASSERT_TRUE(client.IsOpen());

  MeterIdentity meter;
  meter.identification = 87654321;
  meter.primaryAddress = 9;
  meter.manufacturer = *EncodeManufacturer("ABC");
  // Identification 87654321 and manufacturer ABC (04 43), version and medium wildcards.
  ASSERT_TRUE(client.Write(EncodeFrame(
      MakeLongFrame(0x53, 0xFD, 0x52, Hex("21 43 65 87 43 04 FF FF")))));
  EXPECT_EQ(client.Read(1), Hex("E5")) << "selection by the full identification and manufacturer";
  const std::vector<std::uint8_t> readPrimary = Hex("10 7B 09 84 16");
  ASSERT_TRUE(client.Write(readPrimary));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(meter, 0).frame);
  ASSERT_TRUE(client.Write(readPrimary));
  const std::vector<std::uint8_t> full = BuildReadout(meter, 1).frame;
  const std::vector<std::uint8_t> cut(full.begin(), full.begin() + full.size() / 2);
  EXPECT_EQ(client.Read(cut.size()), cut) << "every second reply cut short";

  EXPECT_EQ(simulator.StopWith(SIGINT), 0);
}

TEST(SimulateCommand, BadArgumentsExitWithTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--fault", "loud"}, {"--pty", "--port", "/dev/null"},
        {"--address", "100000000"}, {"--primary", "251"}, {"--manufacturer", "kv"}}) {
    SimulateProcess simulator(arguments);
    ASSERT_TRUE(simulator.Started());
    EXPECT_EQ(simulator.AwaitExit(), 2) << arguments[0];
  }
}

TEST(SimulateCommand, UnopenablePortExitsWithOne) {
  SimulateProcess simulator({"--port", "/nonexistent/tty"});
  ASSERT_TRUE(simulator.Started());
  EXPECT_EQ(simulator.AwaitExit(), 1);
}

}  // namespace
}  // namespace kv::sim
