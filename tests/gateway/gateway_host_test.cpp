// A host on Linux that reads a meter behind a transparent TCP gateway with no
// change of its own: libkestrovalde.so loaded by path, a CMBus on COM42,
// and KESTROVALDE_COM42=tcp://127.0.0.1:PORT. The gateway (loopback_gateway.h)
// carries the connection to a pseudo-terminal on which the simulator's
// meter answers, so the driver reads the real simulated meter's bytes.
// Every register is compared with the readout the meter built.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/loopback_gateway.h"
#include "support/line_poller.h"
#include "threads/loaded_module.h"
#include "tools/simulator/meter_slave.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::test {
namespace {

constexpr int kCom = 42;
const char* const kVariable = "KESTROVALDE_COM42";

sim::SlaveConfig Meter() {
  sim::SlaveConfig config;
  config.meter.identification = 42424242;
  config.baud = 115200;  // LinePoller's line
  config.responseDelay = std::chrono::milliseconds(2);
  return config;
}

// The simulator's meter on a pseudo-terminal, served on a thread of its own.
class MeterOnLine {
 public:
  MeterOnLine() : slave_(Meter()) {
    runner_ = sim::LineRunner::OpenPseudoTerminal(slave_, &error_);
    if (runner_) thread_ = std::thread([this] { runner_->Run(); });
  }
  ~MeterOnLine() {
    if (thread_.joinable()) {
      runner_->Stop();
      thread_.join();
    }
  }
  std::string path() const { return runner_ ? runner_->path() : ""; }
  const std::string& error() const { return error_; }
  const sim::MeterIdentity& identity() const { return slave_.config().meter; }

 private:
  sim::MeterSlave slave_;
  std::string error_;
  std::unique_ptr<sim::LineRunner> runner_;
  std::thread thread_;
};

class GatewayHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module_.loaded()) << module_.error(); }
  void TearDown() override {
    unsetenv(kVariable);
    EXPECT_EQ(module_.CanUnloadNow(), S_OK) << "an object was not released";
  }
  void PointComAt(const std::string& url) { setenv(kVariable, url.c_str(), 1); }

  LoadedModule module_;
};

TEST_F(GatewayHost, ReadsEveryRegisterThroughTheGateway) {
  MeterOnLine meter;
  ASSERT_FALSE(meter.path().empty()) << meter.error();
  LoopbackGateway gateway(meter.path());
  ASSERT_TRUE(gateway.ready()) << gateway.error();
  PointComAt(gateway.url());
  LinePoller poller(module_.CreateDriver(), meter.identity(), kCom);
  EXPECT_EQ(poller.Run(3, [] {}), std::vector<std::string>{});
  EXPECT_EQ(gateway.connections(), 1);
}

TEST_F(GatewayHost, AGatewayThatClosesFailsTheNextReadAtOnce) {
  MeterOnLine meter;
  ASSERT_FALSE(meter.path().empty()) << meter.error();
  LoopbackGateway gateway(meter.path());
  ASSERT_TRUE(gateway.ready()) << gateway.error();
  PointComAt(gateway.url());
  LinePoller poller(module_.CreateDriver(), meter.identity(), kCom);
  ASSERT_EQ(poller.Open(), "");
  ASSERT_EQ(poller.Poll(0), std::vector<std::string>{});
  gateway.CloseConnection();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> wrong = poller.Poll(1);
  // Every register fails, and no read waits out its reply time-out (1 s)
  // on a connection that is gone: the port reports its device removed.
  EXPECT_FALSE(wrong.empty());
  for (const std::string& entry : wrong) {
    EXPECT_EQ(entry.find("another"), std::string::npos) << entry;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(poller.Close(), "");
}

TEST_F(GatewayHost, ARefusedGatewayDoesNotOpen) {
  const RefusingPort refusing;
  PointComAt(refusing.url());
  LinePoller poller(module_.CreateDriver(), sim::MeterIdentity{}, kCom);
  EXPECT_NE(poller.Open(), "");
  EXPECT_EQ(poller.Close(), "");
}

TEST_F(GatewayHost, ASilentGatewayTimesOutAsASilentLineDoes) {
  LoopbackGateway silent;
  ASSERT_TRUE(silent.ready()) << silent.error();
  PointComAt(silent.url());
  IDeviceDriver* driver = module_.CreateDriver();
  ASSERT_NE(driver, nullptr);
  PortConfig config = LinePoller::LineConfig(kCom);
  DeviceSetup setup{};
  setup.portConfig = &config;
  std::int32_t device = 0;
  ASSERT_EQ(driver->ParseDeviceAddress("42424242", &device), 1);
  ASSERT_EQ(driver->OpenDevice(&setup), 1) << driver->GetErrorText();
  RegisterAddress address{};
  address.dataType = kTypeInt32;
  ASSERT_EQ(driver->ParseRegisterAddress("PARA1", &address), 1);
  RegisterValue value{};
  const auto start = std::chrono::steady_clock::now();
  // One register: its transaction waits for the selection's acknowledgement
  // for the reply time-out (1 s) and fails as on a line with no meter.
  EXPECT_NE(driver->ReadRegister(&device, &address, &value), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_STRNE(driver->GetErrorText(), "OK");
  EXPECT_EQ(driver->CloseDevice(0), 1);
  EXPECT_EQ(driver->Release(), 0u);
}

}  // namespace
}  // namespace kv::test
