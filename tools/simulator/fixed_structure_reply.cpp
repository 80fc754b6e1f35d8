/*
 * Lays out the data bytes behind the CI field in sending order and passes them to MakeLongFrame
 * and EncodeFrame, which produce the finished frame. The contents depend only on the meter's
 * identity, the readout index and, for an error, the code, so equal arguments give equal bytes.
 */
#include "tools/simulator/fixed_structure_reply.h"

#include <vector>

#include "tools/simulator/frame.h"

namespace kv::sim {
namespace {

constexpr std::uint8_t kRspUd = 0x08;
constexpr std::uint8_t kFixedStructure = 0x73;
constexpr std::uint8_t kApplicationError = 0x70;
constexpr std::uint32_t kEightDigits = 100000000;

void AppendBcd8(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // The remainder keeps the value within the eight nibbles; 12345678 becomes 0x12345678 and goes
  // out as 78 56 34 12.
  const std::uint32_t bcd = DecimalToBcd(value % kEightDigits);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bcd >> shift));
}

}  // namespace

std::uint32_t FixedEnergyKwh(const MeterIdentity& meter, std::uint32_t index) {
  // Identification 12345678 at index 2 gives 10000 + 5678 + 24 = 15702 kWh.
  return (10000 + meter.identification % 10000 + 12 * index) % kEightDigits;
}

std::uint32_t FixedVolumeCubicMetres(const MeterIdentity& meter, std::uint32_t index) {
  return (2000 + meter.identification % 1000 + 3 * index) % kEightDigits;
}

MeterReadout BuildFixedStructureReply(const MeterIdentity& meter, std::uint32_t index) {
  MeterReadout reply;
  reply.index = index;
  reply.accessNumber = static_cast<std::uint8_t>(index + 1);
  std::vector<std::uint8_t> data;
  AppendBcd8(data, meter.identification);
  data.push_back(reply.accessNumber);
  data.push_back(0x00);  // status
  const std::uint8_t medium = meter.medium & 0x0F;
  // Both unit codes fit in six bits, so the medium's bits never overlap them: medium 4 (binary
  // 0100) gives 05 and 6C.
  data.push_back(static_cast<std::uint8_t>(kFixedUnitKwh | (medium & 0x03) << 6));
  data.push_back(static_cast<std::uint8_t>(kFixedUnitCubicMetre | (medium >> 2) << 6));
  AppendBcd8(data, FixedEnergyKwh(meter, index));
  AppendBcd8(data, FixedVolumeCubicMetres(meter, index));
  reply.frame = EncodeFrame(MakeLongFrame(kRspUd, meter.primaryAddress, kFixedStructure, data));
  return reply;
}

MeterReadout BuildApplicationErrorReply(const MeterIdentity& meter, std::uint32_t index,
                                        std::uint8_t code) {
  MeterReadout reply;
  reply.index = index;
  // One byte is enough to make MakeLongFrame choose a long frame, not a control frame.
  const std::uint8_t data[] = {code};
  reply.frame = EncodeFrame(MakeLongFrame(kRspUd, meter.primaryAddress, kApplicationError, data));
  return reply;
}

}  // namespace kv::sim
