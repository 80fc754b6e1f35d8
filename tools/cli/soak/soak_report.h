// The figures of a soak run and their verdict, as JSON or as a table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/cli/soak/process_resources.h"
#include "tools/cli/soak/soak_meter.h"

namespace kv::cli {

// A delivered value that no readout the meter sent carries.
struct WrongValue {
  std::uint64_t poll = 0;
  std::string registerName;
  std::string delivered;
  std::uint32_t newestReadout = 0;  // the newest readout sent when it was delivered
  std::string newestExpected;       // what that readout carries for the register
  std::string recentFaults;         // faults injected in this poll and the one before
};

struct SoakReport {
  std::uint64_t transactionsAsked = 0;
  bool completed = false;  // false when the time limit ended the run first
  double seconds = 0;

  std::uint64_t polls = 0;
  std::uint64_t registerReads = 0;
  std::uint64_t delivered = 0;
  std::uint64_t failedReads = 0;
  std::map<std::string, std::uint64_t> failureMessages;

  // A slot that stayed fresh keeps the value of the readout that filled it;
  // these values came from a readout sent before the poll began.
  std::uint64_t valuesFromEarlierReadouts = 0;
  std::uint64_t wrongValues = 0;
  std::map<std::string, std::uint64_t> wrongValuesByRecentFaults;
  std::vector<WrongValue> wrongValueSamples;  // the first few

  // The meter's side: transactions are the class 2 data requests it answered.
  sim::SlaveCounters meter;
  std::array<std::array<std::uint64_t, 2>, kFaultKindCount> faults{};

  std::uint64_t warmUpTransactions = 0;
  std::optional<ProcessResources> beforeOpen;   // before the meter and the library
  std::optional<ProcessResources> start;        // port open, before the first transaction
  std::optional<ProcessResources> afterWarmUp;
  std::optional<ProcessResources> end;          // after the last transaction, port still open
  std::optional<ProcessResources> afterClose;   // port closed, library unloaded, meter gone

  std::uint64_t transactions() const { return meter.readouts; }
  bool descriptorsKept() const;
  std::optional<std::int64_t> residentGrowthAfterWarmUpKib() const;
  // Growth of 1 MiB or more after warm-up over a run long enough to tell.
  bool residentMemoryGrowing() const;
  // No wrong value, as many descriptors at the end as at the start, and no
  // growing memory.
  bool passed() const;
};

nlohmann::ordered_json SoakReportJson(const SoakReport& report);
void PrintSoakReport(const SoakReport& report, std::ostream& out);

}  // namespace kv::cli
