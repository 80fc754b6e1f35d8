// Writing a meter on a line of simulated meters, spoken to with the master's
// telegrams on the line's own time scale: its primary address, and the
// baud-rate switch with its fall-back, each request sent at a rate the
// master's UART is set to.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "simulator/hex_bytes.h"
#include "tools/simulator/frame_parser.h"
#include "tools/simulator/meter_bus.h"

namespace kv::sim {
namespace {

using test::Concat;
using test::Hex;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

std::vector<SlaveConfig> Meters(std::vector<std::uint32_t> identifications) {
  std::vector<SlaveConfig> configs;
  for (std::uint32_t identification : identifications) {
    SlaveConfig config;
    config.meter.identification = identification;
    config.meter.primaryAddress = static_cast<std::uint8_t>(configs.size() + 1);
    config.fdReset = FdReset::kAlwaysAnswered;
    config.baudSwitchTimeout = milliseconds(2000);
    configs.push_back(config);
  }
  return configs;
}

// The master's telegrams, written out as they go on the line.
Bytes ReqUd2(std::uint8_t address) { return EncodeFrame(MakeShortFrame(0x5B, address)); }
Bytes SndNke(std::uint8_t address) { return EncodeFrame(MakeShortFrame(0x40, address)); }
Bytes WritePrimary(std::uint8_t address, std::uint8_t primary) {
  const std::uint8_t record[] = {0x01, 0x7A, primary};
  return EncodeFrame(MakeLongFrame(0x53, address, 0x51, record));
}
Bytes SwitchBaud(std::uint8_t address, std::uint8_t controlInfo) {
  return EncodeFrame(MakeLongFrame(0x53, address, controlInfo, {}));
}
const Bytes kSelect22222222 = Hex("68 0B 0B 68 53 FD 52 22 22 22 22 FF FF FF FF 26 16");

// The master's end: sends a request when the line is quiet, at the rate its
// UART is set to (none: a line without a rate), and takes what it receives.
class Master {
 public:
  explicit Master(std::vector<SlaveConfig> meters, std::uint32_t baud = 2400)
      : bus(std::move(meters), baud), rate(baud) {}

  std::vector<ReceivedByte> Exchange(const Bytes& request) {
    lastEnd = now;
    bus.OnBytes(request, now, rate);
    std::vector<ReceivedByte> received = bus.line().Receive(LineTime::max() - LineTime{1});
    now = (received.empty() ? now : received.back().arrival) + milliseconds(100);
    return received;
  }
  Bytes ExchangeBytes(const Bytes& request) {
    Bytes bytes;
    for (const ReceivedByte& r : Exchange(request)) bytes.push_back(r.byte);
    return bytes;
  }
  // The readout frame a meter answers REQ_UD2 with, or nothing.
  std::optional<Frame> Read(std::uint8_t address) {
    FrameParser parser;
    const std::vector<Frame> frames = parser.Feed(ExchangeBytes(ReqUd2(address)));
    if (frames.size() != 1) return std::nullopt;
    return frames[0];
  }

  MeterBus bus;
  std::optional<std::uint32_t> rate;
  LineTime now{milliseconds(1000)};
  LineTime lastEnd{0};
};

// Records of the variable data behind the 12-byte header: the bus-address
// record's value (DIF 01, VIF 7A), found by walking the driver's record set.
std::optional<std::uint8_t> BusAddressRecord(const Frame& frame) {
  const Bytes& data = frame.data;
  for (std::size_t i = 12; i + 2 < data.size(); ++i) {
    if (data[i] == 0x01 && data[i + 1] == 0x7A) return data[i + 2];
  }
  return std::nullopt;
}

TEST(PrimaryAddressWrite, MovesTheMeterToItsNewAddressAndItsReadoutFollows) {
  struct Case {
    const char* name;
    bool select;          // address the selected meter (FD), else its old primary address
    std::uint8_t target;  // the frame's A field
  };
  for (const Case& c : {Case{"selected", true, 0xFD}, Case{"by primary", false, 2}}) {
    SCOPED_TRACE(c.name);
    Master master(Meters({11111111, 22222222}));
    if (c.select) {
      ASSERT_EQ(master.ExchangeBytes(kSelect22222222), Hex("E5"));
    }
    EXPECT_EQ(master.ExchangeBytes(WritePrimary(c.target, 7)), Hex("E5"));
    EXPECT_EQ(master.bus.meter(1).config().meter.primaryAddress, 7);
    EXPECT_EQ(master.bus.meter(0).config().meter.primaryAddress, 1) << "the other meter stays";

    const std::optional<Frame> readout = master.Read(7);
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->address, 7) << "RSP_UD from its new address";
    EXPECT_EQ(Bytes(readout->data.begin(), readout->data.begin() + 4), Hex("22 22 22 22"));
    EXPECT_EQ(BusAddressRecord(*readout), 7);
    EXPECT_EQ(master.ExchangeBytes(SndNke(7)), Hex("E5"));
    EXPECT_TRUE(master.ExchangeBytes(ReqUd2(2)).empty()) << "nothing answers at the old address";
    EXPECT_TRUE(master.ExchangeBytes(SndNke(2)).empty());
  }
}

TEST(PrimaryAddressWrite, IsAcknowledgedButNotTakenOutsideTheRangeOrForAnotherMeter) {
  Master master(Meters({11111111, 22222222}));
  EXPECT_EQ(master.ExchangeBytes(WritePrimary(2, 251)), Hex("E5"));
  EXPECT_EQ(master.bus.meter(1).config().meter.primaryAddress, 2) << "251 to 255 are no address";
  EXPECT_TRUE(master.ExchangeBytes(WritePrimary(9, 5)).empty()) << "no meter at 9";
  EXPECT_TRUE(master.ExchangeBytes(WritePrimary(0xFD, 5)).empty()) << "none selected";
  EXPECT_EQ(master.bus.meter(0).config().meter.primaryAddress, 1);
  EXPECT_EQ(master.bus.meter(1).config().meter.primaryAddress, 2);
}

// Two meters at one primary address: both acknowledge SND_NKE with identical
// E5s, which read as one, but their readouts collide into a damaged frame.
TEST(PrimaryAddressWrite, ATakenAddressShowsAsACollidingReadout) {
  Master master(Meters({11111111, 22222222}));
  ASSERT_EQ(master.ExchangeBytes(WritePrimary(2, 1)), Hex("E5"));
  EXPECT_EQ(master.ExchangeBytes(SndNke(1)), Hex("E5"));
  const std::vector<ReceivedByte> received = master.Exchange(ReqUd2(1));
  ASSERT_FALSE(received.empty());
  Bytes bytes;
  for (const ReceivedByte& r : received) bytes.push_back(r.byte);
  FrameParser parser;
  EXPECT_TRUE(parser.Feed(bytes).empty()) << "no readout passes the checks";
  EXPECT_EQ(master.bus.meter(0).counters().readouts, 1u);
  EXPECT_EQ(master.bus.meter(1).counters().readouts, 1u);
}

TEST(BaudSwitch, EachControlInformationNamesItsRate) {
  const std::uint32_t rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
  for (std::uint8_t ci = 0xB8; ci <= 0xBF; ++ci) EXPECT_EQ(SwitchedBaud(ci), rates[ci - 0xB8]);
  EXPECT_EQ(SwitchedBaud(0xB7), 0u);
  EXPECT_EQ(SwitchedBaud(0xC0), 0u);
  EXPECT_EQ(SwitchedBaud(0x51), 0u);
}

// 2400 to 9600 (CI BD): the E5 at the old rate, then the meter hears and
// answers at the new one only; a frame it answers there keeps the rate.
TEST(BaudSwitch, AcknowledgesAtTheOldRateAndTalksAtTheNewOne) {
  Master master(Meters({11111111, 22222222}));
  const std::vector<ReceivedByte> ack = master.Exchange(SwitchBaud(2, 0xBD));
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0].byte, 0xE5);
  EXPECT_EQ(ack[0].arrival, master.lastEnd + milliseconds(20) + BusLine::BitsAt(2400, 11))
      << "the acknowledgement goes out at 2400 baud";
  EXPECT_EQ(master.bus.meter(1).baud(), 9600u);
  EXPECT_EQ(master.bus.meter(0).baud(), 2400u);

  EXPECT_FALSE(master.Read(2)) << "at 2400 baud the switched meter hears nothing";
  EXPECT_TRUE(master.Read(1)) << "the other meter still talks at 2400";

  master.rate = 9600;
  const std::vector<ReceivedByte> readout = master.Exchange(ReqUd2(2));
  ASSERT_EQ(readout.size(), kReadoutFrameSize);
  EXPECT_EQ(readout.front().arrival, master.lastEnd + milliseconds(20) + BusLine::BitsAt(9600, 11));
  EXPECT_EQ(readout.back().arrival - readout.front().arrival,
            BusLine::BitsAt(9600, 11 * (kReadoutFrameSize - 1)))
      << "paced at 9600 baud";
  EXPECT_FALSE(master.bus.meter(1).awaitsBaudConfirmation());
  EXPECT_TRUE(master.ExchangeBytes(ReqUd2(1)).empty()) << "the 2400 baud meter hears no 9600";

  master.now += milliseconds(10000);
  EXPECT_TRUE(master.Read(2)) << "confirmed: it stays at 9600 past the time-out";
  EXPECT_EQ(master.bus.meter(1).baud(), 9600u);
}

// Without a frame for it at the new rate within its time-out (2 s here) the
// meter returns to the old rate; a frame at the new rate after that is lost.
TEST(BaudSwitch, FallsBackToTheOldRateWhenTheMasterDoesNotFollow) {
  Master master(Meters({11111111, 22222222}));
  ASSERT_EQ(master.ExchangeBytes(SwitchBaud(2, 0xBD)), Hex("E5"));
  const LineTime deadline = master.lastEnd + milliseconds(2000);

  master.rate = 9600;
  EXPECT_TRUE(master.ExchangeBytes(ReqUd2(1)).empty()) << "a frame for another meter";
  master.rate = 2400;
  master.now = deadline - milliseconds(50);
  EXPECT_FALSE(master.Read(2)) << "still at 9600 until the time-out";
  EXPECT_TRUE(master.bus.meter(1).awaitsBaudConfirmation());

  master.now = deadline + milliseconds(1);
  EXPECT_TRUE(master.Read(2)) << "back at 2400";
  EXPECT_EQ(master.bus.meter(1).baud(), 2400u);
  master.rate = 9600;
  EXPECT_FALSE(master.Read(2));
}

// A switch to the rate it has, or sent at another rate, changes nothing; a
// broadcast is not answered and not taken.
TEST(BaudSwitch, ChangesNothingWhenNotHeardOrAlreadyAtTheRate) {
  Master master(Meters({11111111}));
  EXPECT_EQ(master.ExchangeBytes(SwitchBaud(1, 0xBB)), Hex("E5"));
  EXPECT_FALSE(master.bus.meter(0).awaitsBaudConfirmation());
  master.rate = 4800;
  EXPECT_TRUE(master.ExchangeBytes(SwitchBaud(1, 0xBD)).empty());
  master.rate = 2400;
  EXPECT_TRUE(master.ExchangeBytes(SwitchBaud(0xFF, 0xBD)).empty());
  EXPECT_EQ(master.bus.meter(0).baud(), 2400u);
  EXPECT_TRUE(master.Read(1));
}

// On a line without a rate (a pseudo-terminal) every frame is heard; the
// meter's answers are read at the rate it sends them.
TEST(BaudSwitch, OnALineWithoutARateOnlyThePacingChanges) {
  Master master(Meters({11111111}));
  master.rate = std::nullopt;
  ASSERT_EQ(master.ExchangeBytes(SwitchBaud(1, 0xBF)), Hex("E5"));
  const std::vector<ReceivedByte> readout = master.Exchange(ReqUd2(1));
  ASSERT_EQ(readout.size(), kReadoutFrameSize);
  EXPECT_EQ(readout.back().arrival - readout.front().arrival,
            BusLine::BitsAt(38400, 11 * (kReadoutFrameSize - 1)));
  EXPECT_FALSE(master.bus.meter(0).awaitsBaudConfirmation());
}

}  // namespace
}  // namespace kv::sim
