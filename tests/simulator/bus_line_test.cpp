// The line level of several slaves sending at once, as the master's UART
// reads it: worked examples, and the line's decoding checked against a plain
// receiver that looks at the line every twentieth of a bit.
#include "tools/simulator/bus_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "simulator/hex_bytes.h"
#include "tools/simulator/fault_injection.h"
#include "tools/simulator/frame_parser.h"
#include "tools/simulator/meter_readout.h"

namespace kv::sim {
namespace {

using test::Hex;
using Bytes = std::vector<std::uint8_t>;

// 2500 baud: a bit is 400 µs, a twentieth of it 20 µs, all exact in nanoseconds.
constexpr std::uint32_t kBaud = 2500;
constexpr std::int64_t kTicksPerBit = 20;
constexpr LineTime kTick{400000 / kTicksPerBit};
constexpr LineTime kT0{1000000000};  // an arbitrary moment on the line

LineTime Ticks(std::int64_t ticks) { return kT0 + ticks * kTick; }

struct Sent {
  std::int64_t startTick;  // from kT0, in twentieths of a bit
  Bytes bytes;
};

// A receiver written for clarity, not speed: the line level at every tick
// is the AND of what every sender puts there, a start bit is a tick at 0
// after a tick at 1, and each bit is sampled ten ticks into it.
std::vector<ReceivedByte> ReferenceReceive(const std::vector<Sent>& sent) {
  auto levelAt = [&](std::int64_t tick) {
    for (const Sent& s : sent) {
      const std::int64_t since = tick - s.startTick;
      if (since < 0 || since >= static_cast<std::int64_t>(s.bytes.size()) * 11 * kTicksPerBit) {
        continue;
      }
      const std::int64_t bit = since / kTicksPerBit;
      const std::uint8_t byte = s.bytes[static_cast<std::size_t>(bit / 11)];
      const std::int64_t k = bit % 11;
      const bool level = k == 0   ? false
                         : k <= 8 ? ((byte >> (k - 1)) & 1) != 0
                         : k == 9 ? (std::popcount(byte) & 1) != 0
                                  : true;
      if (!level) return false;
    }
    return true;
  };
  std::int64_t last = 0;
  for (const Sent& s : sent) {
    last = std::max<std::int64_t>(
        last, s.startTick + static_cast<std::int64_t>(s.bytes.size()) * 11 * kTicksPerBit);
  }
  std::vector<ReceivedByte> received;
  std::int64_t tick = -1;
  bool previous = true;
  bool waitForHigh = false;
  while (++tick <= last + 12 * kTicksPerBit) {
    const bool level = levelAt(tick);
    const bool edge = previous && !level;
    previous = level;
    if (waitForHigh) {
      waitForHigh = !level;
      continue;
    }
    if (!edge) continue;
    if (levelAt(tick + kTicksPerBit / 2)) {  // no start bit: hunt on from its middle
      tick += kTicksPerBit / 2;
      previous = true;
      continue;
    }
    std::uint8_t byte = 0;
    for (int b = 1; b <= 8; ++b) {
      if (levelAt(tick + b * kTicksPerBit + kTicksPerBit / 2)) {
        byte = static_cast<std::uint8_t>(byte | 1u << (b - 1));
      }
    }
    const bool parity = levelAt(tick + 9 * kTicksPerBit + kTicksPerBit / 2);
    const bool stop = levelAt(tick + 10 * kTicksPerBit + kTicksPerBit / 2);
    received.push_back(
        {byte, Ticks(tick + 11 * kTicksPerBit), parity != ((std::popcount(byte) & 1) != 0), !stop});
    tick += 10 * kTicksPerBit + kTicksPerBit / 2;  // from the stop bit's middle on
    previous = stop;
    waitForHigh = !stop;
  }
  return received;
}

std::vector<ReceivedByte> LineReceive(const std::vector<Sent>& sent) {
  BusLine line(kBaud);
  for (const Sent& s : sent) line.Send(Ticks(s.startTick), s.bytes);
  return line.Receive(LineTime::max() - LineTime{1});
}

Bytes DataOf(const std::vector<ReceivedByte>& received) {
  Bytes bytes;
  for (const ReceivedByte& r : received) bytes.push_back(r.byte);
  return bytes;
}

struct WorkedCase {
  const char* name;
  std::vector<Sent> sent;
  Bytes expected;
  bool parityError;  // of the first byte
};

void PrintTo(const WorkedCase& c, std::ostream* out) { *out << c.name; }

class WorkedExamples : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedExamples, ReadAsTheLineLevelSays) {
  const WorkedCase& c = GetParam();
  const std::vector<ReceivedByte> received = LineReceive(c.sent);
  EXPECT_EQ(DataOf(received), c.expected);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].parityError, c.parityError);
  EXPECT_FALSE(received[0].framingError);
  EXPECT_EQ(received, ReferenceReceive(c.sent));
}

// E5 is 1010 0111 on the line (least significant bit first), even parity 1.
// Behind another E5 one bit later, the line reads 0 in the first six data
// bits: C0, whose parity bit should be 0 but reads 1. Less than half a bit
// apart the UART samples both senders in the same bit: E5.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedExamples,
    ::testing::Values(
        WorkedCase{"OneSender", {{0, Hex("E5")}}, Hex("E5"), false},
        WorkedCase{"IdenticalAtTheSameInstant",
                   {{0, Hex("E5")}, {0, Hex("E5")}, {0, Hex("E5")}},
                   Hex("E5"),
                   false},
        WorkedCase{"AQuarterBitApart", {{0, Hex("E5")}, {5, Hex("E5")}}, Hex("E5"), false},
        WorkedCase{"OneBitApart", {{0, Hex("E5")}, {20, Hex("E5")}}, Hex("C0"), true},
        WorkedCase{"ThreeQuartersOfABitApart", {{0, Hex("E5")}, {15, Hex("E5")}}, Hex("C0"), true},
        WorkedCase{"OneByteApart", {{0, Hex("E5")}, {220, Hex("E5")}}, Hex("E5 E5"), false},
        WorkedCase{"DifferentBytesAligned",
                   {{0, Hex("68 0F")}, {0, Hex("55 F0 33")}},
                   Hex("40 00 33"),
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusLine, AnAnswerAloneArrivesByteByByteAtTheLineRate) {
  BusLine line(2400);
  const Bytes frame = BuildReadout(MeterIdentity{}, 0).frame;
  line.Send(kT0, frame);
  const std::vector<ReceivedByte> pending = line.Pending();
  ASSERT_EQ(pending.size(), frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(pending[i].byte, frame[i]);
    EXPECT_EQ(pending[i].arrival,
              kT0 + line.Bits(11 * static_cast<std::int64_t>(i)) + line.Bits(11))
        << i;
  }
  // Taken as they arrive, and only then.
  EXPECT_EQ(line.Receive(kT0 + line.Bits(11) - LineTime{1}).size(), 0u);
  EXPECT_EQ(DataOf(line.Receive(kT0 + line.Bits(22))), Hex("68 D3"));
  EXPECT_EQ(line.NextArrival(), kT0 + line.Bits(22) + line.Bits(11));
  EXPECT_EQ(line.Pending().size(), frame.size() - 2);
}

// Two meters' readouts sent at the same instant: the bytewise AND, whose
// checks fail.
TEST(BusLine, DifferingFramesAlignedReadAsTheirAndAndFailTheirChecks) {
  MeterIdentity other;
  other.identification = 23456789;
  other.primaryAddress = 2;
  const Bytes first = BuildReadout(MeterIdentity{}, 0).frame;
  const Bytes second = BuildReadout(other, 0).frame;
  BusLine line(2400);
  line.Send(kT0, first);
  line.Send(kT0, second);
  const Bytes received = DataOf(line.Receive(LineTime::max() - LineTime{1}));
  EXPECT_EQ(received, CollideOnBus(first, second));
  FrameParser parser;
  EXPECT_TRUE(parser.Feed(received).empty());
}

// Starts skewed by a fraction of a bit or by bytes, differing frames, bytes
// of every value: the line reads what the plain receiver reads, byte for
// byte, with the same arrival times and error flags.
TEST(BusLine, DecodesAsThePlainReceiverForSkewedSenders) {
  std::uint64_t state = 12345;
  auto next = [&state](std::uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % below;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Sent> sent;
    const std::size_t senders = 1 + next(3);
    for (std::size_t s = 0; s < senders; ++s) {
      Bytes bytes(1 + next(6));
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(next(256));
      if (next(4) == 0) bytes = Hex("E5");
      sent.push_back({static_cast<std::int64_t>(next(11 * kTicksPerBit * 3)), bytes});
    }
    std::sort(sent.begin(), sent.end(),
              [](const Sent& a, const Sent& b) { return a.startTick < b.startTick; });
    ASSERT_EQ(LineReceive(sent), ReferenceReceive(sent));
  }
}

// A meter whose answer starts while another's is still on the line changes
// what has not been read yet, and only that: wherever it starts, what has
// arrived by then stays as it was, and the rest reads as if both answers had
// been known from the start.
TEST(BusLine, ALaterSenderChangesOnlyWhatIsStillToBeRead) {
  const Sent first{0, Hex("10 5B FD 58 16 10 5B FD 58 16")};
  for (std::int64_t later = 2 * 11 * kTicksPerBit; later <= 6 * 11 * kTicksPerBit; ++later) {
    SCOPED_TRACE("the second answer starts " + std::to_string(later) + " ticks after the first");
    const std::vector<Sent> both = {first, {later, Hex("E5 E5")}};
    BusLine line(kBaud);
    line.Send(Ticks(first.startTick), first.bytes);
    EXPECT_EQ(DataOf(line.Pending()), first.bytes) << "decoded ahead while it was alone";
    std::vector<ReceivedByte> all = line.Receive(Ticks(later));
    line.Send(Ticks(later), both[1].bytes);
    for (const ReceivedByte& r : line.Receive(LineTime::max() - LineTime{1})) all.push_back(r);
    const std::vector<ReceivedByte> expected = ReferenceReceive(both);
    ASSERT_EQ(all, expected);
  }
}

TEST(BusLine, AQuietLineHasNothingToArrive) {
  BusLine line(2400);
  EXPECT_EQ(line.NextArrival(), LineTime::max());
  EXPECT_TRUE(line.Receive(kT0).empty());
  line.Send(kT0, {});
  EXPECT_TRUE(line.Pending().empty());
  EXPECT_EQ(line.NextArrival(), LineTime::max());
}

}  // namespace
}  // namespace kv::sim

namespace kv::sim {
namespace {

// E5 sent at 5000 baud to a receiver at 2500: each receiver bit spans two
// of the sender's, and the receiver samples the sender's bits 3, 5, 7 (data
// 1 0 1 at d2 d4 d6), then the parity bit (1) and the idle line behind it:
// 1 0 1 1 1 1 1 1 least significant first, FD, with sound parity and stop.
// Set to the sender's rate before it takes the byte, the receiver reads E5.
TEST(BusLine, AnAnswerAtAnotherRateReadsAsTheReceiversGarble) {
  const Bytes e5 = Hex("E5");
  BusLine line(kBaud);
  line.Send(kT0, e5, 2 * kBaud);
  EXPECT_EQ(line.Pending(),
            (std::vector<ReceivedByte>{{0xFD, kT0 + line.Bits(11), false, false}}));
  line.SetBaud(2 * kBaud);
  EXPECT_EQ(line.Receive(LineTime::max()),
            (std::vector<ReceivedByte>{{0xE5, kT0 + BusLine::BitsAt(2 * kBaud, 11), false, false}}));
}

}  // namespace
}  // namespace kv::sim
