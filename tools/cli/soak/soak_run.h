// A soak run: the simulated meter on a pseudo-terminal with faults injected
// in rotation, the driver library loaded and polled the way a host polls it,
// every delivered value checked against the readouts the meter sent, and the
// process's memory and descriptors measured around it all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/cli/soak/soak_meter.h"
#include "tools/cli/soak/soak_report.h"

namespace kv::cli {

struct SoakSettings {
  std::uint32_t address = 12345678;
  std::uint64_t transactions = 10000;
  std::uint32_t faultEvery = 10;
  std::vector<sim::FaultKind> faults;
  SoakFaultTarget target = SoakFaultTarget::kAlternate;
  std::uint32_t baud = 115200;
  std::int32_t baudIndex = 12;  // of the host's baud table: 115200
  std::int32_t timeoutMs = 200;
  std::chrono::milliseconds responseDelay{2};
  double timeLimitSeconds = 0;  // 0: none
  std::string library;          // empty: the one next to the tool
  std::ostream* progress = nullptr;
};

struct SoakOutcome {
  std::optional<SoakReport> report;  // null when the run could not start
  int exitStatus = 0;                // when it could not: 1, or 2 for what the caller asked
  std::string error;
};

SoakOutcome RunSoak(const SoakSettings& settings);

}  // namespace kv::cli
