// The driver on a line of several meters, on the virtual line and clock at
// 2400 baud 8E1: one driver object per meter, the first opening the port and
// the others adopting it by its token, as a host sets them up. Every poll of
// a meter must deliver every register from that meter's one reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/simulated_bus_on_virtual_line.h"
#include "support/standalone_meter_driver.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::test {
namespace {

using MeterDriver = StandaloneMeterDriver;
using Bytes = std::vector<std::uint8_t>;

std::vector<sim::SlaveConfig> Meters(std::vector<std::uint32_t> identifications) {
  std::vector<sim::SlaveConfig> meters;
  for (std::uint32_t identification : identifications) {
    sim::SlaveConfig config;
    config.meter.identification = identification;
    config.meter.primaryAddress = static_cast<std::uint8_t>(meters.size() + 1);
    meters.push_back(config);
  }
  return meters;
}

// What one object's trace shows of its telegrams.
struct Trace {
  std::vector<std::pair<std::string, Bytes>> frames;
  static void Sink(void* context, const char* label, const std::uint8_t* bytes,
                   std::int32_t count) {
    static_cast<Trace*>(context)->frames.emplace_back(label, Bytes(bytes, bytes + count));
  }
  std::vector<Bytes> Of(const std::string& label) const {
    std::vector<Bytes> found;
    for (const auto& [l, b] : frames) {
      if (l == label) found.push_back(b);
    }
    return found;
  }
};

struct PollResult {
  int delivered = 0;
  std::vector<std::string> wrong;  // delivered, but not what the readout carries
};

class SharedBus : public ::testing::Test {
 protected:
  void Start(std::vector<sim::SlaveConfig> meters) {
    config_.comIndex = 4;
    config_.baudIndex = 4;  // 2400
    config_.dataBits8 = 1;
    config_.parityIndex = 1;  // even
    config_.timeout = 1000;
    peer_ = std::make_unique<SimulatedBusOnVirtualLine>(line_, std::move(meters));
    PortToken token = 0;
    for (std::size_t i = 0; i < peer_->bus().size(); ++i) {
      drivers_.push_back(std::make_unique<MeterDriver>());
      traces_.push_back(std::make_unique<Trace>());
      drivers_.back()->SetTraceSink(Trace::Sink, traces_.back().get());
      DeviceSetup setup{};
      setup.portConfig = &config_;
      setup.portToken = token;
      ASSERT_EQ(drivers_.back()->OpenDevice(&setup), 1);
      token = setup.portToken;
    }
  }

  const sim::MeterIdentity& Identity(std::size_t meter) {
    return peer_->bus().meter(meter).config().meter;
  }

  enum class From { kThisPoll, kAnyPoll };

  // Every register of meter `meter` through its own object, as a host reads
  // them, each delivered value checked against the readouts that meter sent
  // during the poll, or ever: a slot decoded in one poll and not asked for
  // then is handed out in the next.
  PollResult Poll(std::size_t meter, From from = From::kThisPoll,
                  const std::vector<std::string>& only = {}) {
    MeterDriver& driver = *drivers_[meter];
    const auto device = static_cast<std::int32_t>(Identity(meter).identification);
    const std::size_t readoutsBefore = from == From::kThisPoll ? peer_->readouts().size() : 0;
    std::vector<std::pair<std::string, RegisterAddress>> reads;
    std::vector<RegisterValue> values;
    auto read = [&](const std::string& name, std::int16_t type) {
      if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) return;
      RegisterAddress address{};
      address.dataType = type;
      EXPECT_EQ(driver.ParseRegisterAddress(name.c_str(), &address), 1);
      RegisterValue value{};
      if (driver.ReadRegister(&device, &address, &value) != 1) return;
      reads.emplace_back(name, address);
      values.push_back(value);
    };
    for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
      read("PARA" + std::to_string(n), n >= 1 && n <= 18 ? kTypeFloat : kTypeInt32);
      read("Unit" + std::to_string(n), kTypeInt16);
    }
    for (std::size_t n = 0; n < sim::kDateCount; ++n) read("Time" + std::to_string(n), kTypeText);

    PollResult result;
    result.delivered = static_cast<int>(reads.size());
    for (std::size_t r = 0; r < reads.size(); ++r) {
      const RegisterAddress& address = reads[r].second;
      const RegisterValue& value = values[r];
      const auto n = static_cast<std::size_t>(address.number);
      bool sent = false;
      for (std::size_t i = readoutsBefore; i < peer_->readouts().size(); ++i) {
        const sim::Answer& answer = peer_->readouts()[i];
        if (answer.identification != Identity(meter).identification) continue;
        const sim::ExpectedReadings& e = *answer.readings;
        if (address.groupIndex == kGroupPara) {
          sent = sent || (e.registers[n].isFloat
                              ? std::memcmp(&value.floatValue, &e.registers[n].floatValue,
                                            sizeof(float)) == 0
                              : value.int32Value == e.registers[n].intValue);
        } else if (address.groupIndex == kGroupUnit) {
          // A new object's factors are 0 until a record sets them.
          sent = sent || value.int16Value == 0 ||
                 value.int16Value == static_cast<std::int16_t>(e.registers[n].unitFactor & 0xFFFF);
        } else {
          sent = sent || e.dates[n] == value.text;
        }
      }
      if (!sent) result.wrong.push_back(reads[r].first);
    }
    return result;
  }

  static constexpr int kPollRegisters = 2 * sim::kRegisterCount + sim::kDateCount;

  posix::VirtualClock clock_;
  posix::VirtualLine line_{clock_, "\\\\.\\COM5"};
  PortConfig config_{};
  std::unique_ptr<SimulatedBusOnVirtualLine> peer_;
  std::vector<std::unique_ptr<MeterDriver>> drivers_;
  std::vector<std::unique_ptr<Trace>> traces_;
};

TEST_F(SharedBus, EveryMeterIsReadInFullFromOneTransactionAPoll) {
  Start(Meters({11111111, 22222222, 33333333, 44444444}));
  for (std::uint32_t cycle = 0; cycle < 2; ++cycle) {
    for (std::size_t m = 0; m < drivers_.size(); ++m) {
      SCOPED_TRACE("cycle " + std::to_string(cycle + 1) + ", meter " + std::to_string(m + 1));
      const std::size_t sent = line_.transmitted().size();
      const std::size_t readouts = peer_->readouts().size();
      const PollResult result = Poll(m);
      EXPECT_EQ(result.delivered, kPollRegisters);
      EXPECT_EQ(result.wrong, std::vector<std::string>{}) << "not from this meter's readout";
      // Select, the global readout request in an object's first poll, class 2 request.
      EXPECT_EQ(line_.transmitted().size() - sent, cycle == 0 ? 3u : 2u);
      ASSERT_EQ(peer_->readouts().size(), readouts + 1);
      EXPECT_EQ(peer_->readouts().back().identification, Identity(m).identification);
      EXPECT_EQ(peer_->readouts().back().readoutIndex, cycle);
    }
  }
}

// The global readout request goes to FE: each object sends it once, and all
// four meters answer every one of them at the same instant.
TEST_F(SharedBus, TheGlobalReadoutRequestIsAnsweredByEveryMeterAtOnceAndReadsAsOneE5) {
  Start(Meters({11111111, 22222222, 33333333, 44444444}));
  for (std::size_t m = 0; m < drivers_.size(); ++m) {
    EXPECT_EQ(Poll(m).delivered, kPollRegisters);
    EXPECT_EQ(traces_[m]->Of("List Send"),
              std::vector<Bytes>{
                  Bytes({0x68, 0x05, 0x05, 0x68, 0x43, 0xFE, 0x51, 0x7F, 0x7E, 0x8F, 0x16})});
    EXPECT_EQ(traces_[m]->Of("List Receive"), std::vector<Bytes>{Bytes{0xE5}});
  }
  for (std::size_t m = 0; m < drivers_.size(); ++m) {
    // Its selection, four global readout requests, its class 2 request.
    EXPECT_EQ(peer_->bus().meter(m).counters().requestsAnswered, 6u) << "meter " << m + 1;
  }
}

// Meters that answer a few bit times apart mix their E5s into another byte;
// the driver takes any byte for an acknowledgement, and the meters stay
// readable.
TEST_F(SharedBus, AcknowledgementsMixedBySkewedDelaysLeaveEveryMeterReadable) {
  std::vector<sim::SlaveConfig> meters = Meters({11111111, 22222222, 33333333});
  meters[1].responseDelay = std::chrono::milliseconds(21);
  meters[2].responseDelay = std::chrono::milliseconds(23);
  Start(meters);
  for (std::size_t m = 0; m < drivers_.size(); ++m) {
    const PollResult result = Poll(m);
    EXPECT_EQ(result.delivered, kPollRegisters) << "meter " << m + 1;
    EXPECT_EQ(result.wrong, std::vector<std::string>{});
    const std::vector<Bytes> list = traces_[m]->Of("List Receive");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0], Bytes{0xE5}) << "the E5s did mix";
  }
}

// A meter answering later than the driver waits is still sending while the
// next meter is polled: the two collide on the line. Nothing of either is
// taken for the other's, and both are read in full when polled again.
TEST_F(SharedBus, ALateAnswerNeverPassesForTheNextMetersReply) {
  std::vector<sim::SlaveConfig> meters = Meters({11111111, 22222222});
  // Later than the driver waits for a reply: 101 polls and 51 reads, 3 s.
  meters[0].faultSettings.lateDelay = std::chrono::milliseconds(3500);
  Start(meters);
  peer_->bus().meter(0).InjectNext(sim::FaultKind::kLateAnswer);
  // One register of the first meter: one transaction, which fails.
  const auto first = static_cast<std::int32_t>(Identity(0).identification);
  RegisterAddress energy{};
  energy.dataType = kTypeFloat;
  ASSERT_EQ(drivers_[0]->ParseRegisterAddress("PARA1", &energy), 1);
  RegisterValue value{};
  EXPECT_EQ(drivers_[0]->ReadRegister(&first, &energy, &value), 0);
  const PollResult next = Poll(1, From::kAnyPoll);
  EXPECT_GT(peer_->rescheduled(), 0) << "the late reply ran into the second meter's answers";
  EXPECT_EQ(next.wrong, std::vector<std::string>{});
  for (std::size_t m : {0u, 1u}) {
    const PollResult again = Poll(m, From::kAnyPoll);
    EXPECT_EQ(again.delivered, kPollRegisters) << "meter " << m + 1;
    EXPECT_EQ(again.wrong, std::vector<std::string>{}) << "meter " << m + 1;
  }
}

// Every meter on the line acknowledges the global readout request, each
// after its own response delay, up to the longest the standard allows (330
// bit times + 50 ms, 187.5 ms at 2400 baud) and a little beyond. The
// exchange ends at the first acknowledgement; the later ones must not run
// into the class 2 reply: every register of every meter comes in the first
// poll, from one transaction.
struct LateAcknowledgementCase {
  const char* name;
  std::vector<int> delaysMs;  // one a meter
};

TEST_F(SharedBus, LateAcknowledgementsOfTheGlobalReadoutRequestCostNoRegister) {
  std::vector<int> spread;
  for (int m = 0; m < 16; ++m) spread.push_back(m * 190 / 15);
  const LateAcknowledgementCase cases[] = {
      {"one meter at once", {0}},
      {"one meter at 190 ms", {190}},
      {"three meters at 100, 150 and 190 ms", {100, 150, 190}},
      {"three meters at 0, 95 and 190 ms", {0, 95, 190}},
      {"three meters at 190, 20 and 60 ms", {190, 20, 60}},
      {"sixteen meters from 0 to 190 ms", spread},
  };
  for (const LateAcknowledgementCase& c : cases) {
    SCOPED_TRACE(c.name);
    drivers_.clear();
    traces_.clear();
    peer_.reset();
    std::vector<std::uint32_t> numbers;
    for (std::size_t m = 0; m < c.delaysMs.size(); ++m) {
      numbers.push_back(static_cast<std::uint32_t>(11111111 * (m % 9 + 1) + m / 9));
    }
    std::vector<sim::SlaveConfig> meters = Meters(numbers);
    for (std::size_t m = 0; m < meters.size(); ++m) {
      meters[m].responseDelay = std::chrono::milliseconds(c.delaysMs[m]);
    }
    Start(meters);
    for (std::uint32_t cycle = 0; cycle < 2; ++cycle) {
      for (std::size_t m = 0; m < drivers_.size(); ++m) {
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1) + ", meter " + std::to_string(m + 1));
        const std::size_t sent = line_.transmitted().size();
        const PollResult result = Poll(m);
        EXPECT_EQ(result.delivered, kPollRegisters);
        EXPECT_EQ(result.wrong, std::vector<std::string>{});
        EXPECT_EQ(line_.transmitted().size() - sent, cycle == 0 ? 3u : 2u);
      }
    }
  }
}

// The wait for late acknowledgements comes once per object: with the
// request, not with every poll.
TEST_F(SharedBus, TheWaitForLateAcknowledgementsComesWithTheGlobalReadoutRequestOnly) {
  std::vector<sim::SlaveConfig> meters = Meters({11111111, 22222222});
  meters[1].responseDelay = std::chrono::milliseconds(190);
  Start(meters);
  const auto timed = [&] {
    const posix::Micros start = clock_.Now();
    EXPECT_EQ(Poll(0).delivered, kPollRegisters);
    return clock_.Now() - start;
  };
  const posix::Micros first = timed();
  const posix::Micros second = timed();
  const auto& sent = line_.transmitted();
  // The class 2 request goes out once the last acknowledgement can have
  // come: 330 bit times + 50 ms after the global readout request, and the
  // acknowledgement's own character.
  const posix::Micros listEnd = sent[1].completed;
  EXPECT_GE(sent[2].started, listEnd + (330 + 11) * 1000000 / 2400 + 50000);
  EXPECT_LT(sent[2].started, listEnd + 250000);
  EXPECT_LT(second + 190000, first);
  EXPECT_LT(first, second + 11 * 11 * 1000000 / 2400 + 260000);
}

// A level converter that echoes the master: every request comes back ahead
// of the answer. The echo is dropped before the reply is judged, so a full
// 217-byte reply is read whole in one transaction, and a short reply ends
// as its frame does, without waiting out the read limit.
TEST_F(SharedBus, AnEchoingLineIsReadAsFastAsAQuietOne) {
  struct EchoCase {
    const char* name;
    bool echo;
  };
  posix::Micros quiet = 0;
  for (const EchoCase c : {EchoCase{"quiet line", false}, EchoCase{"echoing line", true}}) {
    SCOPED_TRACE(c.name);
    drivers_.clear();
    traces_.clear();
    peer_.reset();
    Start(Meters({11111111, 22222222}));
    peer_->bus().SetEcho(c.echo);
    ASSERT_EQ(Poll(0).delivered, kPollRegisters);  // the global readout request
    const posix::Micros start = clock_.Now();
    for (std::size_t m = 0; m < 2; ++m) {
      const std::size_t sent = line_.transmitted().size();
      const PollResult result = Poll(m, From::kAnyPoll);
      EXPECT_EQ(result.delivered, kPollRegisters);
      EXPECT_EQ(result.wrong, std::vector<std::string>{});
      EXPECT_EQ(line_.transmitted().size() - sent, m == 0 ? 2u : 3u);
    }
    const std::vector<Bytes> replies = traces_[0]->Of("Read Receive");
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().size(), sim::kReadoutFrameSize);
    EXPECT_EQ(replies.back().front(), 0x68);
    EXPECT_EQ(traces_[1]->Of("Select Receive").back(), Bytes{0xE5});
    const posix::Micros took = clock_.Now() - start;
    if (!c.echo) quiet = took;
    else EXPECT_LT(took, quiet + 20000) << "the echo costs no read-limit wait";
  }
}

// Two meters of other makes that share an identification number both answer
// every request to it; their replies AND together on the line. The port
// reports most such mixtures as parity or framing errors, and the reply is
// then refused; none of the polls may deliver a value that neither meter sent.
TEST_F(SharedBus, TwoMetersSharingANumberNeverYieldAValueNeitherSent) {
  std::mt19937 random(2101);  // fixed: the same skews every run
  // Values that differ between the two meters' readouts, and a date.
  const std::vector<std::string> registers = {"PARA1", "PARA3", "PARA6", "Time4"};
  int refused = 0;
  for (int round = 0; round < 4; ++round) {
    drivers_.clear();
    traces_.clear();
    peer_.reset();
    std::vector<sim::SlaveConfig> meters = Meters({44444444, 44444444});
    meters[1].meter.version = 0x02;  // another make's meter, other readings
    // From both at the same instant (bit-aligned) to a few bit times apart.
    meters[1].responseDelay = std::chrono::milliseconds(20 + random() % 4);
    Start(meters);
    SCOPED_TRACE("skew " + std::to_string(meters[1].responseDelay.count() - 20) + " ms");
    for (int poll = 0; poll < 400; ++poll) {
      const PollResult result = Poll(0, From::kThisPoll, registers);
      ASSERT_EQ(result.wrong, std::vector<std::string>{}) << "poll " << poll;
      refused += result.delivered < static_cast<int>(registers.size()) ? 1 : 0;
    }
  }
  EXPECT_GT(refused, 0) << "the replies did collide";
}

}  // namespace
}  // namespace kv::test
