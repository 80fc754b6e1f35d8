// The link-layer facts against the meter simulator, which writes them on its
// own: the telegrams the driver sends as the simulator encodes them, and the
// data header read back from the simulator's readouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mbus/link_layer.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/meter_readout.h"

namespace kv {
namespace {

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& telegram) {
  return {telegram.begin(), telegram.end()};
}

TEST(LinkLayerFacts, TelegramsAreTheFramesTheSimulatorEncodes) {
  const std::uint8_t globalReadout[] = {0x7F, 0x7E};
  EXPECT_EQ(Bytes(kGlobalReadoutRequest),
            sim::EncodeFrame(sim::MakeLongFrame(0x43, 0xFE, 0x51, globalReadout)));
  EXPECT_EQ(Bytes(kSelectedDataRequest), sim::EncodeFrame(sim::MakeShortFrame(0x5B, 0xFD)));
  EXPECT_EQ(Bytes(ShortFrame(kControlReqUd2 | kFrameCountBit, 7)),
            sim::EncodeFrame(sim::MakeShortFrame(0x7B, 7)));
  EXPECT_EQ(Bytes(ShortFrame(kControlSndNke, 0xFD)), sim::EncodeFrame(sim::MakeShortFrame(0x40, 0xFD)));

  // Identification 12345678 in BCD, least significant byte first, then the
  // wildcards of manufacturer, version and medium.
  const std::uint8_t address[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Bytes(SelectTelegram(SelectionOfIdentification(0x12345678))),
            sim::EncodeFrame(sim::MakeLongFrame(0x43, 0xFD, 0x52, address)));
  // The checksum takes every byte between the head and the checksum, with
  // carries dropped.
  const SecondaryAddressBytes high = {0x99, 0x99, 0x99, 0x99, 0xAB, 0xCD, 0xEF, 0x10};
  EXPECT_EQ(Bytes(SelectTelegram(high)), sim::EncodeFrame(sim::MakeLongFrame(0x43, 0xFD, 0x52, high)));
}

TEST(LinkLayerFacts, TheFixedDataHeaderIsWhoTheSimulatedMeterSaysItIs) {
  struct Case {
    sim::MeterIdentity meter;
    std::uint32_t readout;
    std::uint32_t identification;  // BCD
  };
  const Case cases[] = {
      {{}, 0, 0x12345678},
      {{87654321, *sim::EncodeManufacturer("ZRI"), 0x2A, 0x0C, 9}, 254, 0x87654321},
  };
  for (const Case& c : cases) {
    const sim::MeterReadout readout = sim::BuildReadout(c.meter, c.readout);
    ASSERT_GE(readout.frame.size(), kHeaderOffset + kFixedHeaderBytes);
    ASSERT_EQ(readout.frame[kCiOffset], kCiFixedHeader);
    const FixedDataHeader header = ReadFixedDataHeader(
        std::span<const std::uint8_t>(readout.frame).subspan<kHeaderOffset, kFixedHeaderBytes>());
    EXPECT_EQ(header.identification, c.identification);
    EXPECT_EQ(header.manufacturer, c.meter.manufacturer);
    EXPECT_EQ(header.version, c.meter.version);
    EXPECT_EQ(header.medium, c.meter.medium);
    EXPECT_EQ(header.rest.accessNumber, readout.accessNumber);
    EXPECT_EQ(readout.frame[kAddressOffset], c.meter.primaryAddress);
  }
}

TEST(LinkLayerFacts, LineTimeRoundsUpToWholeMilliseconds) {
  struct Case {
    std::uint64_t bits;
    std::uint32_t baud;
    std::uint32_t ms;
  };
  const Case cases[] = {
      {11, 2400, 5},             // 4.58 ms
      {2400, 2400, 1000},        // exact: not one more
      {2401, 2400, 1001},
      {261 * 11, 110, 26100},    // the longest frame at the slowest rate
      {11, 110, 100},
      {330, 9600, 35},           // 34.4 ms
  };
  for (const Case& c : cases) EXPECT_EQ(LineTimeMs(c.bits, c.baud), c.ms) << c.bits << " bits at " << c.baud;
  EXPECT_EQ(LongestResponseMs(9600), 35u + 50u);
}

}  // namespace
}  // namespace kv
