// The telegrams of a scan, byte for byte, and what a reply to the class 2
// data request says about who sent it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/hex_bytes.h"
#include "tools/scan/identity_reply.h"
#include "tools/scan/scan_telegrams.h"
#include "tools/simulator/meter_readout.h"

namespace kv::scan {
namespace {

using sim::test::Concat;
using sim::test::Hex;

// Compares the telegrams built for selection, reset and data request with literal bytes, then
// feeds intact and altered replies to ReadIdentity. Mask turns text into the mask a selection
// carries and must be given valid text, since it dereferences the parse result unchecked. Readout
// supplies the intact frame from which most of the faulty replies are derived.
SecondaryMask Mask(const char* text) {
  std::string error;
  return *SecondaryMask::Parse(text, &error);
}

TEST(ScanTelegrams, AreTheDriversOwnTelegramsWithTheMasksBytes) {
  // The driver's selection of 12345678 and its class 2 data request.
  EXPECT_EQ(SelectionTelegram(Mask("12345678FFFFFFFF")), sim::test::kSelect12345678);
  EXPECT_EQ(DataRequestTelegram(kSelectedMeter), sim::test::kReqUd2Selected);
  EXPECT_EQ(SelectionTelegram(Mask("FFFFFFFFFFFFFFFF")),
            Hex("68 0B 0B 68 43 FD 52 FF FF FF FF FF FF FF FF 8A 16"));
  // Shows the order of the mask's fields on the line: number, manufacturer low byte first,
  // version, medium. The checksum is the low byte of the sum from 43 on: 43 + FD + 52 + 43 + 04 +
  // FE + 07 = 2DE, so DE.
  EXPECT_EQ(SelectionTelegram(Mask("000000004304FE07")),
            Hex("68 0B 0B 68 43 FD 52 00 00 00 00 43 04 FE 07 DE 16"));
  EXPECT_EQ(ResetTelegram(kSelectedMeter), Hex("10 40 FD 3D 16"));
  EXPECT_EQ(ResetTelegram(0), Hex("10 40 00 40 16"));
  EXPECT_EQ(DataRequestTelegram(250), Hex("10 5B FA 55 16"));
  // The next frame: the frame count bit set.
  EXPECT_EQ(DataRequestTelegram(kSelectedMeter, FrameCount::kNext), Hex("10 7B FD 78 16"));
}

std::vector<std::uint8_t> Readout(sim::MeterIdentity meter) {
  return sim::BuildReadout(meter, 0).frame;
}

TEST(IdentityReply, NamesTheMeterOnlyForOneIntactRspUdWithTheFixedHeader) {
  sim::MeterIdentity meter;
  meter.identification = 87654321;
  meter.manufacturer = 0x0443;  // ABC
  meter.version = 7;
  meter.medium = 0x07;
  meter.primaryAddress = 42;
  const std::vector<std::uint8_t> frame = Readout(meter);
  std::vector<std::uint8_t> badChecksum = frame;
  // The checksum is the last byte but one, before the stop byte 16.
  badChecksum[badChecksum.size() - 2] ^= 0x01;
  std::vector<std::uint8_t> notRspUd = frame;
  notRspUd[4] = 0x53;
  // The control field rises from 08 to 53, which is 4B more, and the checksum rises with it. The
  // frame thus stays intact and is refused for its kind, not as damaged.
  notRspUd[notRspUd.size() - 2] = static_cast<std::uint8_t>(notRspUd[notRspUd.size() - 2] + 0x4B);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> reply;
    IdentityFault fault;
  };
  // Bytes that are not exactly one intact frame count as damaged, even if a good frame is among
  // them. An intact frame of another kind gives kNoHeader, and an empty reply has a fault of its
  // own.
  const Case cases[] = {
      {"the frame", frame, IdentityFault::kNone},
      {"nothing", {}, IdentityFault::kNoReply},
      {"an acknowledgement before it", Concat(Hex("E5"), frame), IdentityFault::kDamaged},
      {"noise behind it", Concat(frame, Hex("00 12")), IdentityFault::kDamaged},
      {"a bad checksum", badChecksum, IdentityFault::kDamaged},
      {"cut short", std::vector<std::uint8_t>(frame.begin(), frame.end() - 1),
       IdentityFault::kDamaged},
      {"another control field", notRspUd, IdentityFault::kNoHeader},
      {"a short header (CI 7A)", Hex("68 05 05 68 08 01 7A 00 00 83 16"), IdentityFault::kNoHeader},
      {"a single E5", Hex("E5"), IdentityFault::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IdentityReading reading = ReadIdentity(c.reply);
    EXPECT_EQ(reading.fault, c.fault);
    EXPECT_EQ(reading.identity.has_value(), c.fault == IdentityFault::kNone);
  }
  const ReplyIdentity identity = *ReadIdentity(frame).identity;
  // The decimal 87654321 set above comes back as BCD, 0x87654321.
  EXPECT_EQ(identity.address, (SecondaryAddress{0x87654321, 0x0443, 7, 0x07}));
  EXPECT_EQ(identity.primary, 42);
}

}  // namespace
}  // namespace kv::scan
