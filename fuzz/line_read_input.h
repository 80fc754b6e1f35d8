// The input layout of the line-read fuzz target, shared with the seed corpus
// generator: one option byte, then the bytes the meter answers the class 2
// data request with.
#pragma once

#include <cstdint>

namespace kv::fuzz {

// The meter the driver polls; its identification number in BCD.
inline constexpr std::int32_t kLineReadDevice = 12345678;
inline constexpr std::uint32_t kLineReadIdentification = 0x12345678;

enum LineReadOption : std::uint8_t {
  // When the answer holds a whole long frame from its telegram start on, set
  // its checksum and stop byte right, so that mutations reach the records.
  kRepairChecksum = 1,
  // When that frame has a fixed data header (CI 72), name the polled meter
  // in it before the checksum is set.
  kNameThePolledMeter = 2,
  // All bytes of the answer arrive at once instead of at the line's pace.
  kAnswerInOneBurst = 4,
  // The line echoes the master: every request comes back as it goes out,
  // ahead of the meter's answer (a level converter's local echo).
  kEchoRequests = 8,
  // The port reports a line error while the class 2 answer comes: on its
  // bytes, or on the acknowledgements only (which must not matter).
  kLineErrorOnAnswer = 16,
  kLineErrorOnAcknowledgements = 32,
  // The two top bits choose the error: CE_RXOVER, CE_OVERRUN, CE_RXPARITY
  // or CE_FRAME.
  kLineErrorShift = 6,
};

}  // namespace kv::fuzz
