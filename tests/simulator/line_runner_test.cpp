/*
 * Drives the line runner over pseudo-terminals: the test writes requests as the master, and the
 * runner feeds them to a simulated slave and sends back its answers. The fixture tests leave the
 * serving thread to a helper, while the later tests build a runner themselves and either give Run
 * a thread or call Poll in a loop. Replies are compared with a freshly built readout, and delays
 * are checked only as lower bounds, so a slow machine does not fail them.
 */
#include "tools/simulator/posix/line_runner.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <memory>
#include <thread>

#include "simulator/hex_bytes.h"
#include "support/meter_client_on_pty.h"
#include "support/simulated_meter_on_pty.h"
#include "tools/simulator/fault_injection.h"

namespace kv::sim {
namespace {

using Clock = std::chrono::steady_clock;
using kv::test::MeterClientOnPty;
using test::Concat;
using test::Hex;

// An ordinary E5 takes about 6 ms here (5 ms delay plus 11 bits at 9600 baud), far below the 300
// ms late delay, so a normal answer cannot pass for a late one.
SlaveConfig FastLine() {
  SlaveConfig config;
  config.baud = 9600;
  config.responseDelay = std::chrono::milliseconds(5);
  config.faultSettings.lateDelay = std::chrono::milliseconds(300);
  return config;
}

// The runner serves the slave on its own thread, the test is the master on the
// pseudo-terminal's slave side. The slave is only inspected once the runner
// has stopped.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override { Serve(); }

  void TearDown() override { StopRunner(); }

  // Serves the slave on a new terminal, with a new client on it.
  void Serve() {
    ASSERT_TRUE(meter_.Serve()) << meter_.error();
    client_ = std::make_unique<MeterClientOnPty>(meter_.path());
    ASSERT_TRUE(client_->isOpen()) << meter_.path();
  }

  // Does nothing when the runner is already stopped, so a test may stop it early and TearDown can
  // still call this.
  void StopRunner() {
    if (!meter_.serving()) return;
    EXPECT_TRUE(meter_.Stop()) << meter_.error();
  }

  kv::test::SimulatedMeterOnPty meter_{FastLine()};
  // Bound to meter_, which must therefore be declared first.
  MeterSlave& slave_ = meter_.slave();
  std::unique_ptr<MeterClientOnPty> client_;
};

TEST_F(PseudoTerminal, SelectAndClassTwoRequestGetE5AndTheWholeFrame) {
  ASSERT_TRUE(client_->Write(test::kSelect12345678));
  EXPECT_EQ(client_->Read(1), Hex("E5"));

  // Taken before the write, so the measured time covers the whole exchange.
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(client_->Write(test::kReqUd2Selected));
  const std::vector<std::uint8_t> reply = client_->Read(kReadoutFrameSize);
  const auto elapsed = Clock::now() - sent;
  EXPECT_EQ(reply, BuildReadout(MeterIdentity{}, 0).frame);

  // Paced by the baud rate: the last byte cannot come before the response
  // delay and 216 byte times (11 bits each at 9600 baud) have passed.
  const auto lineTime = FastLine().responseDelay + 216 * ByteTime(9600);
  // 216 bytes of 11 bits at 9600 baud take 247.5 ms, so with the 5 ms delay the bound is about
  // 252.5 ms.
  EXPECT_GE(elapsed, lineTime);

  StopRunner();
  EXPECT_EQ(slave_.counters().requestsAnswered, 2u);
  EXPECT_EQ(slave_.counters().readouts, 1u);
}

TEST_F(PseudoTerminal, NoiseBeforeARequestIsSkipped) {
  ASSERT_TRUE(client_->Write(Concat(LineNoise(64, 3), test::kSelect12345678)));
  EXPECT_EQ(client_->Read(1), Hex("E5"));
  StopRunner();
  // Exactly the noise: a higher count would mean that bytes of the request were thrown away too.
  EXPECT_EQ(slave_.parser().discardedBytes(), 64u);
}

// A request cut short leaves the parser waiting for bytes that never come;
// after the idle time it resynchronises and answers the request behind it.
TEST_F(PseudoTerminal, IdleLineEndsAnUnfinishedFrame) {
  const Clock::time_point sent = Clock::now();
  // The length 0B announces a frame of 17 bytes, but only 6 come. The 5 bytes of the second
  // request first count as its content, which still leaves it 6 short.
  ASSERT_TRUE(client_->Write(Concat(Hex("68 0B 0B 68 43 FD"), Hex("10 5B 01 5C 16"))));
  const std::vector<std::uint8_t> reply = client_->Read(kReadoutFrameSize);
  EXPECT_EQ(reply, BuildReadout(MeterIdentity{}, 0).frame);
  // An earlier reply would mean that something other than the idle flush had released the second
  // request.
  EXPECT_GE(Clock::now() - sent, LineRunner::kIdleFlush);
}

TEST_F(PseudoTerminal, LateAnswerComesAfterTheLateDelay) {
  // The fault is set between two runs, while no runner thread is using the slave.
  StopRunner();
  slave_.InjectNext(FaultKind::kLateAnswer, FaultScope::kAllAnswers);
  // A failed ASSERT inside Serve only returns from Serve, so this macro is needed to end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(Serve());

  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(client_->Write(test::kSelect12345678));
  EXPECT_EQ(client_->Read(1), Hex("E5"));
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(300));
}

TEST(LineRunner, ServesAnExistingTty) {
  int master = -1;
  int tty = -1;
  ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
  char name[256];
  ASSERT_EQ(ttyname_r(tty, name, sizeof name), 0);
  MeterClientOnPty client(master);

  MeterSlave slave(FastLine());
  std::string error;
  std::unique_ptr<LineRunner> runner = LineRunner::OpenDevice(slave, name, &error);
  ASSERT_TRUE(runner) << error;
  // Closed only once the runner has opened the device by name, so the slave side never goes
  // without an open descriptor.
  close(tty);
  EXPECT_EQ(runner->path(), name);
  bool ranCleanly = false;
  std::thread thread([&] { ranCleanly = runner->Run(); });

  ASSERT_TRUE(client.Write(Hex("10 5B 01 5C 16")));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(MeterIdentity{}, 0).frame);
  runner->Stop();
  thread.join();
  // The thread writes this flag without a lock; join makes it readable here.
  EXPECT_TRUE(ranCleanly) << runner->error();
}

// Without a thread: the caller drives the runner by polling it.
TEST(LineRunner, PollDrivesTheRunnerOnTheCallersThread) {
  MeterSlave slave(FastLine());
  std::string error;
  std::unique_ptr<LineRunner> runner = LineRunner::OpenPseudoTerminal(slave, &error);
  ASSERT_TRUE(runner) << error;
  MeterClientOnPty client(runner->path());
  ASSERT_TRUE(client.Write(test::kSelect12345678));

  std::vector<std::uint8_t> received;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (received.empty() && Clock::now() < deadline) {
    ASSERT_EQ(runner->Poll(20), LineRunner::PollResult::kContinue);
    // A zero timeout, because waiting here would hold up the same thread that has to poll the
    // runner.
    received = client.Read(1, std::chrono::milliseconds(0));
  }
  EXPECT_EQ(received, Hex("E5"));
  EXPECT_TRUE(slave.isSelected());

  runner->Stop();
  EXPECT_EQ(runner->Poll(1000), LineRunner::PollResult::kStopped);
  // The stop is lasting: a second poll reports it again.
  EXPECT_EQ(runner->Poll(1000), LineRunner::PollResult::kStopped);
}

TEST(LineRunner, ObserverSeesRequestsAndAnswers) {
  MeterSlave slave(FastLine());
  std::string error;
  std::unique_ptr<LineRunner> runner = LineRunner::OpenPseudoTerminal(slave, &error);
  ASSERT_TRUE(runner) << error;
  std::vector<std::uint8_t> seen;
  std::vector<AnswerKind> answered;
  runner->SetObserver([&](std::span<const std::uint8_t> received, const std::vector<Answer>& answers) {
    // Appended, since a request may arrive in several pieces.
    seen.insert(seen.end(), received.begin(), received.end());
    for (const Answer& answer : answers) answered.push_back(answer.kind);
  });
  MeterClientOnPty client(runner->path());
  ASSERT_TRUE(client.Write(Hex("10 5B 01 5C 16")));
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (answered.empty() && Clock::now() < deadline) runner->Poll(20);
  EXPECT_EQ(seen, Hex("10 5B 01 5C 16"));
  EXPECT_EQ(answered, std::vector<AnswerKind>{AnswerKind::kUserData});
}

TEST(LineRunner, MissingDeviceIsReported) {
  MeterSlave slave;
  std::string error;
  EXPECT_EQ(LineRunner::OpenDevice(slave, "/nonexistent/tty", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/tty"), std::string::npos) << error;
}

}  // namespace
}  // namespace kv::sim
