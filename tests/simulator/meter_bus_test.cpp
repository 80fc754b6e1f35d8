// A line of simulated meters spoken to with the master's telegrams, the
// line's times given as data: who is selected, who answers, and what the
// master receives when several answer at once.
#include "tools/simulator/meter_bus.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulator/hex_bytes.h"
#include "tools/simulator/fault_injection.h"
#include "tools/simulator/frame_parser.h"

namespace kv::sim {
namespace {

using test::Concat;
using test::Hex;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr std::uint32_t kBaud = 2400;

std::vector<SlaveConfig> Meters(std::vector<std::uint32_t> identifications,
                                FdReset fdReset = FdReset::kAlwaysAnswered) {
  std::vector<SlaveConfig> configs;
  for (std::uint32_t identification : identifications) {
    SlaveConfig config;
    config.meter.identification = identification;
    config.meter.primaryAddress = static_cast<std::uint8_t>(configs.size() + 1);
    config.fdReset = fdReset;
    configs.push_back(config);
  }
  return configs;
}

MeterIdentity IdentityOf(const MeterBus& bus, std::size_t index) {
  return bus.meter(index).config().meter;
}

// The selection of a secondary address, the identification given as its
// four bytes on the line (least significant first), the rest wildcards.
Bytes Select(const char* identificationBytes) {
  return EncodeFrame(
      MakeLongFrame(0x53, 0xFD, 0x52, Concat(Hex(identificationBytes), Hex("FF FF FF FF"))));
}

const Bytes kReadSelected = Hex("10 5B FD 58 16");
const Bytes kResetSelected = Hex("10 40 FD 3D 16");

class Line {
 public:
  explicit Line(std::vector<SlaveConfig> meters) : bus(std::move(meters), kBaud) {}

  // Sends a request when the line is quiet and returns everything the master
  // then receives.
  std::vector<ReceivedByte> Exchange(const Bytes& request) {
    bus.OnBytes(request, now);
    std::vector<ReceivedByte> received = bus.line().Receive(LineTime::max() - LineTime{1});
    now = (received.empty() ? now : received.back().arrival) + milliseconds(500);
    return received;
  }
  Bytes ExchangeBytes(const Bytes& request) {
    Bytes bytes;
    for (const ReceivedByte& r : Exchange(request)) bytes.push_back(r.byte);
    return bytes;
  }
  std::vector<bool> Selected() const {
    std::vector<bool> selected;
    for (std::size_t i = 0; i < bus.size(); ++i) selected.push_back(bus.meter(i).isSelected());
    return selected;
  }

  MeterBus bus;
  LineTime now{milliseconds(1000)};
};

TEST(MeterBus, ASelectionOfOneMeterDeselectsTheOthers) {
  Line line(Meters({11111111, 22222222, 33333333}));
  EXPECT_EQ(line.ExchangeBytes(Select("11 11 11 11")), Hex("E5"));
  EXPECT_EQ(line.Selected(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(line.ExchangeBytes(kReadSelected), BuildReadout(IdentityOf(line.bus, 0), 0).frame);

  EXPECT_EQ(line.ExchangeBytes(Select("22 22 22 22")), Hex("E5"));
  EXPECT_EQ(line.Selected(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(line.ExchangeBytes(kReadSelected), BuildReadout(IdentityOf(line.bus, 1), 0).frame);
  EXPECT_EQ(line.ExchangeBytes(kReadSelected), BuildReadout(IdentityOf(line.bus, 1), 1).frame)
      << "each meter keeps its own readout sequence";

  EXPECT_TRUE(line.ExchangeBytes(Select("44 44 44 44")).empty()) << "a selection nobody matches";
  EXPECT_EQ(line.Selected(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(line.ExchangeBytes(kReadSelected).empty());
  EXPECT_EQ(line.bus.meter(0).counters().readouts, 1u);
  EXPECT_EQ(line.bus.meter(2).counters().framesReceived, 7u) << "every meter hears every frame";
}

// The driver's global readout request goes to FE, which every meter answers.
// A line whose converter echoes the master: each request comes back as it
// goes out, sound and whole by the time it has ended, and the meters answer
// behind it at their usual times.
TEST(MeterBus, AnEchoingLineReturnsEveryRequestAheadOfTheAnswers) {
  Line line(Meters({11111111, 22222222}));
  line.bus.SetEcho(true);
  const Bytes select = Select("22 22 22 22");
  const LineTime end = line.now;
  const std::vector<ReceivedByte> received = line.Exchange(select);
  ASSERT_EQ(received.size(), select.size() + 1);
  for (std::size_t i = 0; i < select.size(); ++i) {
    EXPECT_EQ(received[i].byte, select[i]);
    EXPECT_FALSE(received[i].parityError || received[i].framingError);
  }
  EXPECT_EQ(received[select.size() - 1].arrival, end) << "the echo ends with the request";
  EXPECT_EQ(received.back().byte, 0xE5);
  EXPECT_EQ(received.back().arrival,
            end + SlaveConfig{}.responseDelay + line.bus.line().Bits(11));
  EXPECT_EQ(line.ExchangeBytes(kReadSelected),
            Concat(kReadSelected, BuildReadout(IdentityOf(line.bus, 1), 0).frame));
}

TEST(MeterBus, IdenticalAcknowledgementsAtOneInstantReadAsOne) {
  Line line(Meters({11111111, 22222222, 33333333}));
  const std::vector<ReceivedByte> received = line.Exchange(Hex("68 05 05 68 43 FE 51 7F 7E 8F 16"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (ReceivedByte{0xE5, received[0].arrival, false, false}));
  EXPECT_EQ(received[0].arrival, line.now - milliseconds(500));
  for (std::size_t i = 0; i < line.bus.size(); ++i) {
    EXPECT_EQ(line.bus.meter(i).counters().requestsAnswered, 1u);
  }
}

TEST(MeterBus, AWildcardSelectionOfTwoMetersMakesTheirReadoutsCollide) {
  Line line(Meters({12345671, 12345672, 22222222}));
  // Identification 1234567F: the last digit is a wildcard.
  EXPECT_EQ(line.ExchangeBytes(Select("7F 56 34 12")), Hex("E5"));
  EXPECT_EQ(line.Selected(), (std::vector<bool>{true, true, false}));
  const Bytes first = BuildReadout(IdentityOf(line.bus, 0), 0).frame;
  const Bytes second = BuildReadout(IdentityOf(line.bus, 1), 0).frame;
  const Bytes received = line.ExchangeBytes(kReadSelected);
  EXPECT_EQ(received, CollideOnBus(first, second));
  FrameParser parser;
  EXPECT_TRUE(parser.Feed(received).empty()) << "the mixture fails the frame checks";
  EXPECT_EQ(line.bus.meter(0).counters().readouts, 1u);
  EXPECT_EQ(line.bus.meter(1).counters().readouts, 1u);
}

struct FdResetCase {
  const char* name;
  FdReset mode;
  bool selectFirst;  // select the first meter before the reset
  Bytes received;
  std::vector<std::uint64_t> answers;  // per meter
};

void PrintTo(const FdResetCase& c, std::ostream* out) { *out << c.name; }

class FdResetOnALine : public ::testing::TestWithParam<FdResetCase> {};

TEST_P(FdResetOnALine, IsAnsweredAsTheMetersTakeIt) {
  const FdResetCase& c = GetParam();
  Line line(Meters({11111111, 22222222, 33333333}, c.mode));
  if (c.selectFirst) {
    ASSERT_EQ(line.ExchangeBytes(Select("11 11 11 11")), Hex("E5"));
  }
  const std::vector<std::uint64_t> before = {line.bus.meter(0).counters().requestsAnswered,
                                             line.bus.meter(1).counters().requestsAnswered,
                                             line.bus.meter(2).counters().requestsAnswered};
  EXPECT_EQ(line.ExchangeBytes(kResetSelected), c.received);
  for (std::size_t i = 0; i < line.bus.size(); ++i) {
    EXPECT_EQ(line.bus.meter(i).counters().requestsAnswered - before[i], c.answers[i])
        << "meter " << i;
  }
  EXPECT_EQ(line.Selected(), (std::vector<bool>{false, false, false}));
}

// Meters that always answer all answer at once, and read as one E5.
INSTANTIATE_TEST_SUITE_P(
    BothReadings, FdResetOnALine,
    ::testing::Values(
        FdResetCase{"AlwaysNoneSelected", FdReset::kAlwaysAnswered, false, Hex("E5"), {1, 1, 1}},
        FdResetCase{"AlwaysOneSelected", FdReset::kAlwaysAnswered, true, Hex("E5"), {1, 1, 1}},
        FdResetCase{"StrictNoneSelected", FdReset::kAnsweredWhileSelected, false, {}, {0, 0, 0}},
        FdResetCase{
            "StrictOneSelected", FdReset::kAnsweredWhileSelected, true, Hex("E5"), {1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every meter answers after its own delay. E5 is 1010 0111 on the line
// (least significant bit first); at 2400 baud 1 ms is 2.4 bits, so the UART
// samples the later E5 two bits behind the earlier one: the first data bits
// read 1 0 1 0 0 0 0 1, which is 85.
TEST(MeterBus, SkewedResponseDelaysGiveWhatTheLineReadsOfBoth) {
  struct Case {
    int laterDelayMs;
    Bytes received;
  };
  for (const Case& c : {Case{20, Hex("E5")}, Case{21, Hex("85")}, Case{40, Hex("E5 E5")}}) {
    SCOPED_TRACE(std::to_string(c.laterDelayMs) + " ms");
    std::vector<SlaveConfig> configs = Meters({11111111, 22222222});
    configs[1].responseDelay = milliseconds(c.laterDelayMs);
    Line line(configs);
    const LineTime sent = line.now;
    const std::vector<ReceivedByte> received =
        line.Exchange(Hex("68 05 05 68 43 FE 51 7F 7E 8F 16"));
    Bytes bytes;
    for (const ReceivedByte& r : received) bytes.push_back(r.byte);
    EXPECT_EQ(bytes, c.received);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().arrival, sent + milliseconds(20) + line.bus.line().Bits(11));
    EXPECT_EQ(received.back().arrival,
              sent + milliseconds(c.laterDelayMs >= 40 ? 40 : 20) + line.bus.line().Bits(11));
  }
}

TEST(MeterBus, FaultsCanBeAimedAtOneMeter) {
  Line line(Meters({11111111, 22222222}));
  line.bus.SetFaultPlan({FaultKind::kSilence, 1, FaultScope::kAllAnswers}, 22222222u);
  EXPECT_TRUE(line.ExchangeBytes(Select("22 22 22 22")).empty());
  EXPECT_EQ(line.ExchangeBytes(Select("11 11 11 11")), Hex("E5"));
  EXPECT_EQ(line.ExchangeBytes(kReadSelected), BuildReadout(IdentityOf(line.bus, 0), 0).frame);
  EXPECT_EQ(line.bus.meter(0).counters().faultsInjected, 0u);
  EXPECT_EQ(line.bus.meter(1).counters().faultsInjected, 1u);
  // Without a meter named, the plan is every meter's.
  line.bus.SetFaultPlan({FaultKind::kSilence, 1, FaultScope::kAllAnswers});
  EXPECT_TRUE(line.ExchangeBytes(Select("11 11 11 11")).empty());
}

// Half duplex per meter: its readout follows its acknowledgement of the
// selection sent in the same write, back to back.
TEST(MeterBus, AMetersNextAnswerWaitsUntilItsLastHasLeftTheLine) {
  Line line(Meters({11111111, 22222222}));
  const std::vector<ReceivedByte> received =
      line.Exchange(Concat(Select("11 11 11 11"), kReadSelected));
  ASSERT_EQ(received.size(), 1 + kReadoutFrameSize);
  EXPECT_EQ(received[0].byte, 0xE5);
  EXPECT_EQ(received[1].byte, 0x68);
  EXPECT_EQ(received[1].arrival, received[0].arrival + line.bus.line().Bits(11));
}

// A meter answering late is still sending when the master has moved on to
// the next meter, whose answer then lands in the middle of it.
TEST(MeterBus, ALateAnswerCollidesWithTheNextMetersAnswer) {
  std::vector<SlaveConfig> configs = Meters({11111111, 22222222});
  configs[0].faultSettings.lateDelay = milliseconds(300);
  MeterBus bus(configs, kBaud);
  bus.meter(0).InjectNext(FaultKind::kLateAnswer);
  const LineTime start{milliseconds(1000)};
  ASSERT_EQ(bus.OnBytes(Select("11 11 11 11"), start).size(), 1u);
  ASSERT_EQ(bus.line().Receive(start + milliseconds(100)).size(), 1u);
  ASSERT_EQ(bus.OnBytes(kReadSelected, start + milliseconds(100)).size(), 1u);  // late: at 400 ms
  // The master gives up and selects the other meter while the frame is coming.
  const LineTime next = start + milliseconds(601);
  Bytes early;
  for (const ReceivedByte& r : bus.line().Receive(next)) early.push_back(r.byte);
  ASSERT_EQ(bus.OnBytes(Select("22 22 22 22"), next).size(), 1u);
  Bytes rest;
  for (const ReceivedByte& r : bus.line().Receive(LineTime::max() - LineTime{1})) {
    rest.push_back(r.byte);
  }

  const Bytes frame = BuildReadout(IdentityOf(bus, 0), 0).frame;
  EXPECT_GE(early.size() + rest.size(), frame.size()) << "the E5 fell into the frame";
  EXPECT_TRUE(std::equal(early.begin(), early.end(), frame.begin())) << "what arrived before stays";
  const Bytes whole = Concat(early, rest);
  EXPECT_NE(whole, frame);
  FrameParser parser;
  EXPECT_TRUE(parser.Feed(whole).empty());
}

}  // namespace
}  // namespace kv::sim
