// The meter's answer to a class 2 data request: an RSP_UD long frame
// (C 08, CI 72, the 12-byte fixed data header of EN 13757-3) carrying the 32
// data records the driver reads, in the order it reads them, together with
// the register values and date texts the driver must decode from that frame.
// A meter whose data take several telegrams sends that frame first, its last
// record DIF 1F (more records follow), and then telegrams of historic values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/meter_identity.h"

namespace kv::sim {

inline constexpr std::size_t kRegisterCount = 24;  // "PARA" and "Unit" 0 to 23
inline constexpr std::size_t kDateCount = 8;       // "Time" 0 to 7
inline constexpr std::size_t kRecordCount = 32;
inline constexpr std::size_t kRecordBytes = 196;
// 68 L L 68, C A CI, 12 header bytes, the records, CS 16.
inline constexpr std::size_t kReadoutFrameSize = 4 + 3 + 12 + kRecordBytes + 2;

struct RegisterReading {
  bool isFloat = false;  // the value lives in floatValues (type 128), else in intValues (type 32)
  float floatValue = 0.0f;
  std::int32_t intValue = 0;
  // What the record stores in unitFactors; 0 for the integer records 19 to 23,
  // which store none (a new driver's factors are 0).
  std::int32_t unitFactor = 0;

  bool operator==(const RegisterReading&) const = default;
};

struct ExpectedReadings {
  std::array<RegisterReading, kRegisterCount> registers{};
  std::array<std::string, kDateCount> dates{};  // "YY-MM-DD" or "YY-MM-DD hh:mm"

  bool operator==(const ExpectedReadings&) const = default;
};

struct MeterReadout {
  std::uint32_t index = 0;
  std::uint8_t accessNumber = 0;
  std::vector<std::uint8_t> frame;  // kReadoutFrameSize bytes
  ExpectedReadings readings;
};

// Readout number `index` (0 for the first reply) of the meter. Every value is
// a function of the index and of the meter's identification number: counters
// rise, temperatures, power and flow move, clocks advance, so consecutive
// readouts differ in every register except the identification (0) and the
// bus address (20); and each meter's values stand elsewhere in their
// sequences, so that a value read for the wrong meter shows. The access
// number is index + 1 modulo 256.
MeterReadout BuildReadout(const MeterIdentity& meter, std::uint32_t index);

// Telegram `telegram` (1 to `count`) of a readout that takes `count`
// telegrams, as readout number `index`. Telegram 1 is BuildReadout's frame
// with DIF 1F behind its records when more follow; telegrams 2 on carry four
// monthly values each (date and energy in kWh, storage numbers 32 + 4 (t - 2)
// to 35 + 4 (t - 2)) and end in DIF 1F too, except the last. Only telegram 1
// has readings.
MeterReadout BuildTelegram(const MeterIdentity& meter, std::uint32_t index,
                           std::uint32_t telegram, std::uint32_t count);

// The DIF that ends a telegram's records when the meter has more to send.
inline constexpr std::uint8_t kMoreRecordsFollow = 0x1F;
// The first storage number of the historic telegrams, above telegram 1's.
inline constexpr std::uint32_t kFirstHistoricStorage = 32;
inline constexpr std::uint32_t kHistoricValuesPerTelegram = 4;

}  // namespace kv::sim
