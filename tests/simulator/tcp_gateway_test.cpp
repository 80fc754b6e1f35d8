// The simulated line behind a transparent TCP gateway on the loopback
// address, spoken to through real sockets: its sessions, one client at a
// time, and the gateway's serial side fixed at the line's rate. Waits are
// bounded by poll() deadlines, never sleeps.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "simulator/hex_bytes.h"
#include "simulator/line_client.h"
#include "tools/simulator/meter_bus.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::sim {
namespace {

using test::Hex;
using test::LineClient;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr std::uint32_t kLineBaud = 9600;

// True when the other end closes the connection before any byte comes.
bool ClosedWithoutData(int fd, milliseconds within) {
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, static_cast<int>(within.count())) != 1) return false;
  std::uint8_t byte;
  return read(fd, &byte, 1) == 0;
}

class TcpGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    SlaveConfig config;
    config.responseDelay = milliseconds(5);
    config.baudSwitchTimeout = milliseconds(3000);
    bus_ = std::make_unique<MeterBus>(std::vector<SlaveConfig>{config}, kLineBaud);
    std::string error;
    runner_ = LineRunner::OpenTcpListener(*bus_, "127.0.0.1", 0, &error);
    ASSERT_TRUE(runner_) << error;
    thread_ = std::thread([this] { ranCleanly_ = runner_->Run(); });
  }
  void TearDown() override { StopRunner(); }
  void StopRunner() {
    if (!thread_.joinable()) return;
    runner_->Stop();
    thread_.join();
    EXPECT_TRUE(ranCleanly_) << runner_->error();
  }
  std::unique_ptr<LineClient> NewClient() {
    const int fd = test::ConnectLoopback(runner_->path());
    EXPECT_GE(fd, 0) << runner_->path();
    return std::make_unique<LineClient>(fd);
  }

  std::unique_ptr<MeterBus> bus_;
  std::unique_ptr<LineRunner> runner_;
  std::thread thread_;
  bool ranCleanly_ = false;
};

const Bytes kReqUd2Primary1 = Hex("10 5B 01 5C 16");

TEST_F(TcpGateway, ListensOnTheLoopbackPortItNamesAndCarriesTheRawBytes) {
  const std::string& path = runner_->path();
  ASSERT_EQ(path.rfind("tcp://127.0.0.1:", 0), 0u) << path;
  EXPECT_NE(path, "tcp://127.0.0.1:0") << "port 0 is replaced by the port listened on";
  std::unique_ptr<LineClient> client = NewClient();
  ASSERT_TRUE(client->Write(test::kSelect12345678));
  EXPECT_EQ(client->Read(1), Hex("E5"));
  ASSERT_TRUE(client->Write(test::kReqUd2Selected));
  EXPECT_EQ(client->Read(kReadoutFrameSize), BuildReadout(MeterIdentity{}, 0).frame);
}

// A second client is closed at once while the first is served; after the
// first has gone (here with an answer still on its way to it) the next one
// is served by the same meters, which kept what the first one wrote.
TEST_F(TcpGateway, ServesOneClientAtATimeAndTheNextAfterAClose) {
  std::unique_ptr<LineClient> first = NewClient();
  ASSERT_TRUE(first->Write(Hex("68 06 06 68 53 01 51 01 7A 05 25 16")));  // primary 1 -> 5
  ASSERT_EQ(first->Read(1), Hex("E5"));

  const int second = test::ConnectLoopback(runner_->path());
  ASSERT_GE(second, 0);
  EXPECT_TRUE(ClosedWithoutData(second, milliseconds(10000))) << "refused while one is served";
  close(second);

  ASSERT_TRUE(first->Write(Hex("10 5B 05 60 16")));
  first.reset();  // gone before the answer

  std::unique_ptr<LineClient> third = NewClient();
  ASSERT_TRUE(third->Write(Hex("10 40 05 45 16")));
  EXPECT_EQ(third->Read(1), Hex("E5")) << "the meter answers at the address the first client set";
  ASSERT_TRUE(third->Write(kReqUd2Primary1));
  EXPECT_TRUE(third->Read(1, milliseconds(300)).empty()) << "and no longer at 1";

  third.reset();
  StopRunner();
  EXPECT_EQ(runner_->sessions(), 2);
  EXPECT_EQ(runner_->refusedConnections(), 1);
}

// The gateway's serial side stays at the line's 9600 baud: a meter switched
// to 38400 no longer hears it, until it falls back after its time-out.
TEST_F(TcpGateway, AMeterSwitchedAwayFromTheGatewaysRateIsLostUntilItFallsBack) {
  std::unique_ptr<LineClient> client = NewClient();
  ASSERT_TRUE(client->Write(Hex("68 03 03 68 53 01 BF 13 16")));
  ASSERT_EQ(client->Read(1), Hex("E5"));
  ASSERT_TRUE(client->Write(kReqUd2Primary1));
  EXPECT_TRUE(client->Read(1, milliseconds(300)).empty());

  Bytes readout;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readout.empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(client->Write(kReqUd2Primary1));
    readout = client->Read(kReadoutFrameSize, milliseconds(500));
  }
  EXPECT_EQ(readout.size(), kReadoutFrameSize) << "heard again at 9600 after the fall-back";
  StopRunner();
  EXPECT_EQ(bus_->meter(0).baud(), kLineBaud);
}

}  // namespace
}  // namespace kv::sim
