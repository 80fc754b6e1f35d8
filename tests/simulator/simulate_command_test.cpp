// `kestrovalde simulate` as another process would use it: start it, read the
// path from its first line, talk M-Bus to it, stop it with a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "simulator/hex_bytes.h"
#include "simulator/line_client.h"
#include "support/child_process.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/meter_readout.h"

namespace kv::sim {
namespace {

using test::Hex;
using test::LineClient;

// The simulate command as its own process; its first line is the path.
class SimulateProcess : public kv::test::ChildProcess {
 public:
  explicit SimulateProcess(std::vector<std::string> arguments)
      : ChildProcess(WithCommand(std::move(arguments))) {}
  std::string FirstLine() { return ReadLine(); }
  int StopWith(int signal) { return Stop(signal); }
  int AwaitExit() { return Finish(nullptr); }

 private:
  static std::vector<std::string> WithCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {KV_KESTROVALDE_PATH, "simulate"});
    return arguments;
  }
};

TEST(SimulateCommand, PrintsThePathFirstAndServesTheMeterUntilSigterm) {
  SimulateProcess simulator({"--pty", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  const std::string path = simulator.FirstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  LineClient client(path);
  ASSERT_TRUE(client.isOpen()) << path;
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
  ASSERT_TRUE(simulator.started());
  LineClient client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());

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
    ASSERT_TRUE(simulator.started());
    EXPECT_EQ(simulator.AwaitExit(), 2) << arguments[0];
  }
}

TEST(SimulateCommand, UnopenablePortExitsWithOne) {
  SimulateProcess simulator({"--port", "/nonexistent/tty"});
  ASSERT_TRUE(simulator.started());
  EXPECT_EQ(simulator.AwaitExit(), 1);
}

}  // namespace
}  // namespace kv::sim
