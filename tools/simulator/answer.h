// What the slave puts on the line in reply to one request, with its timing as
// data: the bytes go out after responseDelay, one every byteTime, so a runner
// (a pseudo-terminal, a virtual line with a virtual clock) can pace them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/simulator/fault_plan.h"
#include "tools/simulator/meter_readout.h"

namespace kv::sim {

enum class AnswerKind {
  kAcknowledge,  // E5
  kUserData,     // RSP_UD with the meter's records
};

struct Answer {
  AnswerKind kind = AnswerKind::kAcknowledge;
  std::uint32_t identification = 0;  // of the meter that answers
  std::vector<std::uint8_t> bytes;   // empty when a fault silenced the answer
  std::chrono::milliseconds responseDelay{0};
  std::chrono::nanoseconds byteTime{0};  // 11 bit times (start, 8 data, parity, stop)
  std::uint32_t baud = 2400;             // the rate the meter sends it at
  FaultKind fault = FaultKind::kNone;
  // kUserData only: which readout the frame carries and the values the driver
  // must decode from it. They describe the frame as built, before any fault.
  std::uint32_t readoutIndex = 0;
  std::uint32_t telegram = 1;  // of a readout that takes several telegrams
  std::optional<ExpectedReadings> readings;

  // From the end of the request to the end of the last byte on the line.
  std::chrono::nanoseconds duration() const {
    return responseDelay + byteTime * static_cast<std::int64_t>(bytes.size());
  }
};

// 11 bits a character: start bit, 8 data bits, even parity, stop bit.
constexpr std::chrono::nanoseconds ByteTime(std::uint32_t baud) {
  return baud == 0 ? std::chrono::nanoseconds{0}
                   : std::chrono::nanoseconds{std::int64_t{11} * 1000000000 / baud};
}

}  // namespace kv::sim
