// Replies to a class 2 data request that carry no variable data records:
// the fixed data structure of EN 13757-3 (CI 73) and the application error
// (CI 70), as older or troubled meters send them.
//
// CI 73, 16 bytes behind the CI field, least significant byte first:
//   identification number  4 bytes BCD
//   access number          1 byte  (readout index + 1, modulo 256)
//   status                 1 byte  (00: counters BCD, actual values, no error)
//   medium and units       2 bytes: counter 1's unit in the low six bits of the
//                          first, counter 2's in those of the second; the
//                          medium's bits 0-1 in the first byte's top bits, its
//                          bits 2-3 in the second's
//   counter 1              4 bytes BCD: energy, kWh (unit 05)
//   counter 2              4 bytes BCD: volume, m3 (unit 2C)
// The medium is the low four bits of the meter's medium byte, which for the
// common media (2 electricity, 3 gas, 4 heat, 6 warm water, 7 water) is the
// fixed structure's code too.
//
// CI 70, one byte: the error code (0 unspecified, 1 unimplemented CI, 2
// buffer too long, 3 too many records, 4 premature end of record, 5 more
// than 10 DIFEs, 6 more than 10 VIFEs, 8 application busy, 9 too many
// readouts).
#pragma once

#include <cstdint>

#include "tools/simulator/meter_identity.h"
#include "tools/simulator/meter_readout.h"

namespace kv::sim {

inline constexpr std::uint8_t kFixedUnitKwh = 0x05;
inline constexpr std::uint8_t kFixedUnitCubicMetre = 0x2C;

// The two counters of readout `index`: they rise with the index and differ
// from meter to meter by the identification number's last digits.
std::uint32_t FixedEnergyKwh(const MeterIdentity& meter, std::uint32_t index);
std::uint32_t FixedVolumeCubicMetres(const MeterIdentity& meter, std::uint32_t index);

// RSP_UD (C 08) at the meter's primary address with CI 73. No readings.
MeterReadout BuildFixedStructureReply(const MeterIdentity& meter, std::uint32_t index);
// RSP_UD (C 08) at the meter's primary address with CI 70 and `code`.
MeterReadout BuildApplicationErrorReply(const MeterIdentity& meter, std::uint32_t index,
                                        std::uint8_t code);

}  // namespace kv::sim
