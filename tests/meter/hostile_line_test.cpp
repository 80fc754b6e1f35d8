// A hostile line between the driver and the simulated meter: bytes lost or
// damaged, a damaged frame head, noise behind the frame, another meter's
// reply, a late reply that runs into the poll of the next meter, a record
// that a pattern takes for something else. Whatever the line does, the host
// is never handed a value the meter did not send; on a good line every
// register still arrives from one transaction. The same cases run on the
// virtual line and clock, and on a real pseudo-terminal with the meter served
// from a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "mbus/sample_telegrams.h"
#include "meter_fixture.h"
#include "support/simulated_meter_on_pty.h"

namespace kv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tamper = std::function<void(Bytes&)>;

// The frame's L field and checksum, worked out again after its data changed.
void Reframe(Bytes& frame) {
  const auto length = static_cast<std::uint8_t>(frame.size() - 6);
  frame[1] = frame[2] = length;
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i + 2 < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  frame[frame.size() - 2] = sum;
}

// Where the simulated meter's power record (0C 2B) starts in its frame:
// behind the head, C, A, CI, the fixed data header and ten records.
constexpr std::size_t kPowerRecordAt = 19 + 5 + 4 * 8 + 9 + 3 * 4 + 5;
constexpr std::size_t kDigitalInputBytes = 7;  // the last record, 0C FD 1B and 4 bytes

Tamper DropByte(std::size_t at) {
  return [at](Bytes& frame) { frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(at)); };
}
Tamper ChangeByte(std::size_t at, std::uint8_t mask) {
  return [at, mask](Bytes& frame) { frame[at] ^= mask; };
}
// A damaged head byte together with a damaged value byte (the first energy
// digit pair): a frame taken as "not complete" would deliver that energy.
Tamper DamageHeadAndValue(std::size_t head, std::uint8_t value) {
  return [head, value](Bytes& frame) {
    frame[head] = value;
    frame[26] ^= 0x01;
  };
}
// A frame without its last record, followed by noise that looks like it.
void NoiseLikeARecordBehind(Bytes& frame) {
  frame.erase(frame.end() - 2 - kDigitalInputBytes, frame.end() - 2);
  Reframe(frame);
  const Bytes noise = {0x0C, 0xFD, 0x1B, 0x99, 0x99, 0x99, 0x99};
  frame.insert(frame.end(), noise.begin(), noise.end());
}
// The same records under another meter's identification number.
void AnotherMetersHeader(Bytes& frame) {
  const Bytes other = {0x21, 0x43, 0x65, 0x87};
  std::copy(other.begin(), other.end(), frame.begin() + 7);
  Reframe(frame);
}
// A fabrication-number record (VIF 78) in front of the power record: the
// power row takes it, and its rule would scale the number by 10^74.
void FabricationNumberBeforeThePower(Bytes& frame) {
  const Bytes record = {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12};
  frame.insert(frame.begin() + kPowerRecordAt, record.begin(), record.end());
  Reframe(frame);
}

// The reply's C or CI field set to another value.
Tamper ControlField(std::uint8_t c) {
  return [c](Bytes& frame) {
    frame[4] = c;
    Reframe(frame);
  };
}
Tamper CiField(std::uint8_t ci) {
  return [ci](Bytes& frame) {
    frame[6] = ci;
    Reframe(frame);
  };
}
// The same records behind a shorter data header: the short header (CI 7A,
// access number, status, signature) or none (CI 78).
Tamper DataHeader(std::uint8_t ci, std::size_t keep) {
  return [ci, keep](Bytes& frame) {
    frame.erase(frame.begin() + 7, frame.begin() + 19 - static_cast<std::ptrdiff_t>(keep));
    frame[6] = ci;
    Reframe(frame);
  };
}
// In place of the reply, a master's SND_UD setting two volumes and the
// clock, the date and time where a reply's first record would stand.
void MastersSetClock(Bytes& frame) {
  frame = LongFrame(0x53, 0xFD, 0x51,
                    Bytes{0x0C, 0x13, 0x11, 0x11, 0x11, 0x11, 0x0C, 0x14, 0x22, 0x22, 0x22, 0x22, 0x04, 0x6D,
                          0x3B, 0x17, 0x3F, 0x1C});
}
// A verified frame too short for C, A and CI.
void LengthTwo(Bytes& frame) { frame = {0x68, 0x02, 0x02, 0x68, 0x08, 0x05, 0x0D, 0x16}; }

enum class Outcome {
  kEveryRegister,  // a good line: every register, one transaction
  kNothing,        // no register is delivered
  kSentValues,     // what is delivered is what the meter sent; `missing` is not delivered
};

struct HostileCase {
  std::string name;
  Tamper tamper;  // applied to every RSP_UD the meter sends
  Outcome outcome;
  std::vector<std::string> missing;
  bool onPseudoTerminal = false;  // also run over a real pseudo-terminal
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// The named cases.
std::vector<HostileCase> FrameFaultCases() {
  return {
      {"GoodLine", nullptr, Outcome::kEveryRegister, {}, true},
      {"DamagedSecondLengthField", DamageHeadAndValue(2, 0xD4), Outcome::kNothing, {}, true},
      {"DamagedFirstLengthField", DamageHeadAndValue(1, 0xD4), Outcome::kNothing, {}},
      {"DamagedSecondStartByte", DamageHeadAndValue(3, 0x69), Outcome::kNothing, {}, true},
      {"NoiseLikeARecordBehindTheFrame", NoiseLikeARecordBehind, Outcome::kSentValues, {"PARA23"}, true},
      {"AnotherMetersReply", AnotherMetersHeader, Outcome::kNothing, {}, true},
      {"FabricationNumberTakenForThePower", FabricationNumberBeforeThePower, Outcome::kSentValues,
       {"PARA10"}, true},
      // Only a meter's RSP_UD with variable data in a layout the decoder
      // reads is decoded, its records from behind the header its CI names.
      {"AccessDemandAndDataFlowBits", ControlField(0x38), Outcome::kEveryRegister, {}},
      {"ShortDataHeader", DataHeader(0x7A, 4), Outcome::kEveryRegister, {}, true},
      {"NoDataHeader", DataHeader(0x78, 0), Outcome::kEveryRegister, {}, true},
      {"MastersSndUdSettingTheClock", MastersSetClock, Outcome::kNothing, {}, true},
      {"MastersControlFieldOnAReply", ControlField(0x53), Outcome::kNothing, {}},
      {"FixedDataStructure", CiField(0x73), Outcome::kNothing, {}},
      {"MostSignificantByteFirst", CiField(0x76), Outcome::kNothing, {}},
      {"LengthTwo", LengthTwo, Outcome::kNothing, {}},
  };
}

// Every single byte lost, from the first L field to the stop byte.
std::vector<HostileCase> LostByteCases() {
  std::vector<HostileCase> cases;
  for (std::size_t at = 1; at < sim::kReadoutFrameSize; ++at) {
    const bool sampled = at == 1 || at == 100 || at == sim::kReadoutFrameSize - 1;
    cases.push_back({"Drop" + std::to_string(at), DropByte(at), Outcome::kNothing, {}, sampled});
  }
  return cases;
}

// Every byte changed: its low bit, its high bit, all of its bits.
std::vector<HostileCase> ChangedByteCases() {
  std::vector<HostileCase> cases;
  for (std::size_t at = 0; at < sim::kReadoutFrameSize; ++at) {
    for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      const bool sampled = mask == 0xFF && (at == 0 || at == 50 || at == sim::kReadoutFrameSize - 2);
      cases.push_back({"Change" + std::to_string(at) + "By" + std::to_string(mask), ChangeByte(at, mask),
                       Outcome::kNothing, {}, sampled});
    }
  }
  return cases;
}

struct Register {
  std::string name;
  std::int32_t type;
};

// A host's poll: every register once, in the host's order.
std::vector<Register> FullPoll() {
  std::vector<Register> poll;
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    poll.push_back({"PARA" + std::to_string(n), n >= 1 && n <= 18 ? kTypeFloat : kTypeInt32});
  }
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) poll.push_back({"Unit" + std::to_string(n), kTypeInt16});
  for (std::size_t n = 0; n < sim::kDateCount; ++n) poll.push_back({"Time" + std::to_string(n), kTypeText});
  return poll;
}

// A shorter poll for a line whose failed transactions take real seconds:
// the first and last records and the ones the cases aim at.
std::vector<Register> SamplePoll() {
  return {{"PARA1", kTypeFloat}, {"PARA10", kTypeFloat}, {"PARA23", kTypeInt32}, {"Time7", kTypeText}};
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The meter on a line, the driver on the other end.
class Rig {
 public:
  virtual ~Rig() = default;
  // Every RSP_UD the meter has sent, with the readings it carries.
  virtual std::vector<sim::ExpectedReadings> Readouts() = 0;
  // A driver whose port is open on the line (a second one adopts the port
  // of the first by its token).
  virtual MeterDriver& Driver(std::size_t index = 0) = 0;
};

PortConfig LineConfig(std::int16_t comIndex, std::int32_t baudIndex) {
  PortConfig config{};
  config.comIndex = comIndex;
  config.baudIndex = baudIndex;
  config.dataBits8 = 1;
  config.parityIndex = 2;  // none: a pseudo-terminal carries no parity
  config.timeout = 1000;
  return config;
}

sim::SlaveConfig HostileSlaveConfig(std::uint32_t baud) {
  sim::SlaveConfig config;
  config.baud = baud;
  config.responseDelay = std::chrono::milliseconds(10);
  // Later than the driver waits for a reply: 101 polls and 51 reads, 3 s.
  config.faultSettings.lateDelay = std::chrono::milliseconds(3500);
  return config;
}

class DriverPair {
 public:
  explicit DriverPair(PortConfig config) : config_(config) {}

  MeterDriver& Get(std::size_t index) {
    while (drivers_.size() <= index) {
      drivers_.push_back(std::make_unique<MeterDriver>());
      DeviceSetup setup{};
      setup.portConfig = &config_;
      setup.portToken = token_;
      EXPECT_EQ(drivers_.back()->OpenDevice(&setup), 1);
      token_ = setup.portToken;
    }
    return *drivers_[index];
  }

 private:
  PortConfig config_;
  PortToken token_ = 0;
  std::vector<std::unique_ptr<MeterDriver>> drivers_;
};

class VirtualRig final : public Rig {
 public:
  explicit VirtualRig(const std::function<void(sim::MeterSlave&)>& prepare) {
    prepare(meter_.slave());
  }
  std::vector<sim::ExpectedReadings> Readouts() override {
    std::vector<sim::ExpectedReadings> readings;
    for (const sim::Answer& answer : meter_.readouts()) readings.push_back(*answer.readings);
    return readings;
  }
  MeterDriver& Driver(std::size_t index) override { return drivers_.Get(index); }

 private:
  posix::VirtualClock clock_;
  posix::VirtualLine line_{clock_, "\\\\.\\COM5"};
  SimulatedMeterOnVirtualLine meter_{line_, HostileSlaveConfig(2400)};
  DriverPair drivers_{LineConfig(4, 4)};  // COM5, 2400 baud
};

// The meter served on a pseudo-terminal from a thread of its own; COM11
// names the terminal. The slave is touched only by that thread once it runs.
class PseudoTerminalRig final : public Rig {
 public:
  explicit PseudoTerminalRig(const std::function<void(sim::MeterSlave&)>& prepare) {
    prepare(meter_.slave());
    const bool served = meter_.Serve(
        [this](std::span<const std::uint8_t>, const std::vector<sim::Answer>& answers) {
          const std::lock_guard<std::mutex> lock(mutex_);
          for (const sim::Answer& answer : answers) {
            if (answer.readings) readouts_.push_back(*answer.readings);
          }
        });
    if (!served) ADD_FAILURE() << meter_.error();
  }
  std::vector<sim::ExpectedReadings> Readouts() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return readouts_;
  }
  MeterDriver& Driver(std::size_t index) override { return drivers_.Get(index); }

 private:
  std::mutex mutex_;
  std::vector<sim::ExpectedReadings> readouts_;
  // After what its observer touches, so that it stops serving before they go.
  SimulatedMeterOnPty meter_{HostileSlaveConfig(9600), 11};
  DriverPair drivers_{LineConfig(10, 6)};  // COM11, 9600 baud
};

enum class Transport { kVirtualLine, kPseudoTerminal };

void PrintTo(Transport transport, std::ostream* out) {
  *out << (transport == Transport::kVirtualLine ? "virtual line" : "pseudo-terminal");
}

std::unique_ptr<Rig> MakeRig(Transport transport, const std::function<void(sim::MeterSlave&)>& prepare) {
  if (transport == Transport::kVirtualLine) return std::make_unique<VirtualRig>(prepare);
  return std::make_unique<PseudoTerminalRig>(prepare);
}

struct PollResult {
  // Values and dates delivered. Unit factors are always answered from the
  // slots, so they count only towards `wrong`.
  std::vector<std::string> delivered;
  std::vector<std::string> wrong;  // delivered with a value no readout carried
};

// True when a readout of the meter carried `value` for the register.
bool MeterSent(const std::vector<sim::ExpectedReadings>& readouts, const RegisterAddress& address,
               const RegisterValue& value) {
  const auto n = static_cast<std::size_t>(address.number);
  for (const sim::ExpectedReadings& readout : readouts) {
    switch (address.groupIndex) {
      case kGroupPara: {
        const sim::RegisterReading& reading = readout.registers[n];
        if (address.dataType == kTypeFloat ? reading.isFloat && SameBits(value.floatValue, reading.floatValue)
                                           : !reading.isFloat && value.int32Value == reading.intValue) {
          return true;
        }
        break;
      }
      case kGroupUnit:
        // The host's field holds the factor's low 16 bits.
        if (value.int16Value == static_cast<std::int16_t>(readout.registers[n].unitFactor & 0xFFFF)) return true;
        break;
      case kGroupTime:
        if (readout.dates[n] == value.text) return true;
        break;
    }
  }
  return false;
}

// Reads `poll` from meter `device` through `driver`, as a host does.
PollResult Poll(MeterDriver& driver, Rig& rig, const std::vector<Register>& poll,
                std::int32_t device = 12345678) {
  PollResult result;
  for (const Register& r : poll) {
    RegisterAddress address{};
    address.dataType = static_cast<std::int16_t>(r.type);
    EXPECT_EQ(driver.ParseRegisterAddress(r.name.c_str(), &address), 1) << r.name;
    RegisterValue value{};
    if (driver.ReadRegister(&device, &address, &value) != 1) continue;
    if (address.groupIndex == kGroupUnit) {
      // A new driver's unit factors are 0 until a record sets them.
      if (value.int16Value != 0 && !MeterSent(rig.Readouts(), address, value)) result.wrong.push_back(r.name);
      continue;
    }
    result.delivered.push_back(r.name);
    if (!MeterSent(rig.Readouts(), address, value)) result.wrong.push_back(r.name);
  }
  return result;
}

// Every slot the driver holds as fresh carries a value the meter sent.
std::vector<std::string> WrongFreshSlots(const MeterDriver& driver, const std::vector<sim::ExpectedReadings>& readouts) {
  std::vector<std::string> wrong;
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    if (driver.slots().freshFlags[n] == 0) continue;
    bool sent = false;
    for (const sim::ExpectedReadings& readout : readouts) {
      const sim::RegisterReading& reading = readout.registers[n];
      sent = sent || (reading.isFloat ? SameBits(driver.slots().floatValues[n], reading.floatValue)
                                      : driver.slots().intValues[n] == reading.intValue);
    }
    if (!sent) wrong.push_back("PARA" + std::to_string(n));
  }
  for (std::size_t n = 0; n < sim::kDateCount; ++n) {
    if (driver.slots().dateFreshFlags[n] == 0) continue;
    bool sent = false;
    for (const sim::ExpectedReadings& readout : readouts) sent = sent || readout.dates[n] == driver.slots().dateTexts[n];
    if (!sent) wrong.push_back("Time" + std::to_string(n));
  }
  return wrong;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void RunCase(const HostileCase& c, Transport transport) {
  const Tamper tamper = c.tamper;
  auto rig = MakeRig(transport, [&tamper](sim::MeterSlave& slave) {
    if (!tamper) return;
    slave.SetAnswerFilter([tamper](sim::Answer& answer) {
      if (answer.kind == sim::AnswerKind::kUserData) tamper(answer.bytes);
    });
  });
  const std::vector<Register> poll =
      transport == Transport::kVirtualLine || c.outcome == Outcome::kEveryRegister ? FullPoll() : SamplePoll();
  MeterDriver& driver = rig->Driver();
  const PollResult result = Poll(driver, *rig, poll);

  EXPECT_EQ(result.wrong, std::vector<std::string>{}) << "delivered values the meter did not send";
  EXPECT_EQ(WrongFreshSlots(driver, rig->Readouts()), std::vector<std::string>{});
  switch (c.outcome) {
    case Outcome::kEveryRegister:
      EXPECT_EQ(result.delivered.size(), sim::kRegisterCount + sim::kDateCount);
      EXPECT_EQ(rig->Readouts().size(), 1u);
      break;
    case Outcome::kNothing:
      EXPECT_EQ(result.delivered, std::vector<std::string>{});
      break;
    case Outcome::kSentValues:
      EXPECT_FALSE(result.delivered.empty());
      for (const std::string& name : c.missing) EXPECT_FALSE(Contains(result.delivered, name)) << name;
      break;
  }
}

void RunOnTheVirtualLine(const std::vector<HostileCase>& cases) {
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunCase(c, Transport::kVirtualLine);
    if (testing::Test::HasFailure()) return;  // one case's report is enough to go on
  }
}

TEST(HostileLine, FrameFaultsOnTheVirtualLine) { RunOnTheVirtualLine(FrameFaultCases()); }
TEST(HostileLine, EveryLostByteOnTheVirtualLine) { RunOnTheVirtualLine(LostByteCases()); }
TEST(HostileLine, EveryChangedByteOnTheVirtualLine) { RunOnTheVirtualLine(ChangedByteCases()); }

class HostilePseudoTerminal : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePseudoTerminal, NoValueTheMeterDidNotSendIsDelivered) {
  RunCase(GetParam(), Transport::kPseudoTerminal);
}

std::vector<HostileCase> PseudoTerminalCases() {
  std::vector<HostileCase> cases;
  for (auto group : {FrameFaultCases, LostByteCases, ChangedByteCases}) {
    for (HostileCase& c : group()) {
      if (c.onPseudoTerminal) cases.push_back(std::move(c));
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePseudoTerminal, testing::ValuesIn(PseudoTerminalCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Meter 12345678 answers later than the driver waits; the host then polls
// meter 87654321, which is not on the line. The first meter's reply arrives
// during the second poll: it must not pass for the absent meter's data.
class LateReply : public testing::TestWithParam<std::tuple<Transport, bool>> {};

TEST_P(LateReply, IsNotTakenForTheNextMetersReply) {
  const auto [transport, sharedPort] = GetParam();
  auto rig = MakeRig(transport, [](sim::MeterSlave& slave) { slave.InjectNext(sim::FaultKind::kLateAnswer); });
  MeterDriver& first = rig->Driver(0);
  MeterDriver& second = sharedPort ? rig->Driver(1) : first;

  const PollResult late = Poll(first, *rig, {{"PARA1", kTypeFloat}}, 12345678);
  EXPECT_EQ(late.delivered, std::vector<std::string>{});
  // Each poll of the absent meter waits out its reply time-out: a few
  // registers make the point on a line that runs in real time.
  const PollResult absent =
      Poll(second, *rig, transport == Transport::kVirtualLine ? FullPoll() : SamplePoll(), 87654321);
  EXPECT_EQ(absent.delivered, std::vector<std::string>{});
  EXPECT_EQ(WrongFreshSlots(second, rig->Readouts()), std::vector<std::string>{});
  // The late reply did come, during the poll of the absent meter.
  EXPECT_EQ(rig->Readouts().size(), 1u);

  // The first meter, asked again, is read in full.
  const PollResult again = Poll(first, *rig, FullPoll(), 12345678);
  EXPECT_EQ(again.wrong, std::vector<std::string>{});
  EXPECT_EQ(again.delivered.size(), sim::kRegisterCount + sim::kDateCount);
}

// The same on the virtual line with the late reply placed exactly: it
// begins `offset` after the select of the absent meter has left the line, so
// that over the sweep its start byte lands alone in a read, with a few bytes
// behind it, during the polls and between reads.
class LateFramePeer final : public posix::LinePeer {
 public:
  LateFramePeer(posix::VirtualLine& line, posix::Micros offset) : line_(line), offset_(offset) {
    line_.AttachPeer(this);
  }
  ~LateFramePeer() override { line_.AttachPeer(nullptr); }

  void OnReceive(std::span<const BYTE>, posix::Micros time) override {
    ++requests_;
    static constexpr BYTE kAcknowledge[] = {0xE5};
    // Select and global readout request of the first meter: acknowledged;
    // its class 2 request: answered too late; the next select: the answer
    // comes now.
    if (requests_ <= 2) line_.DeliverPaced(kAcknowledge, time + 10000);
    if (requests_ == 4) line_.DeliverPaced(reply_, time + offset_);
  }

 private:
  posix::VirtualLine& line_;
  posix::Micros offset_;
  int requests_ = 0;
  const Bytes reply_ = SampleReply();
};

TEST(LateReplyOnTheVirtualLine, IsNeverTakenForTheNextMetersReplyWhereverItLands) {
  for (posix::Micros offset = 0; offset <= 120000; offset += 1000) {
    SCOPED_TRACE(testing::Message() << "the late reply begins " << offset / 1000 << " ms after the select");
    for (bool sharedPort : {false, true}) {
      SCOPED_TRACE(sharedPort ? "two objects on one port" : "one object");
      posix::VirtualClock clock;
      posix::VirtualLine line{clock, "\\\\.\\COM5"};
      LateFramePeer peer{line, offset};
      PortConfig config = LineConfig(4, 4);
      config.timeout = 0;  // one poll, then the reads
      DriverPair drivers{config};
      MeterDriver& first = drivers.Get(0);
      MeterDriver& second = drivers.Get(sharedPort ? 1 : 0);
      std::int32_t a = 12345678;
      std::int32_t b = 87654321;
      RegisterAddress energy{};
      energy.dataType = kTypeFloat;
      ASSERT_EQ(first.ParseRegisterAddress("PARA1", &energy), 1);
      RegisterValue value{};
      EXPECT_EQ(first.ReadRegister(&a, &energy, &value), 0);
      EXPECT_EQ(second.ReadRegister(&b, &energy, &value), 0);
      EXPECT_EQ(std::count(second.slots().freshFlags, second.slots().freshFlags + kValueSlotCount, 1), 0);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LateReply,
    testing::Combine(testing::Values(Transport::kVirtualLine, Transport::kPseudoTerminal), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Transport, bool>>& info) {
      return std::string(std::get<0>(info.param) == Transport::kVirtualLine ? "VirtualLine" : "PseudoTerminal") +
             (std::get<1>(info.param) ? "TwoObjectsOnOnePort" : "OneObject");
    });

}  // namespace
}  // namespace kv::test
