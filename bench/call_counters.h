// Counters that every benchmark of this program reports about its timed
// loop: heap allocations per call, and the speed-up against a reference time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_counter.h"

namespace kv::bench {

inline constexpr const char* kAllocationsCounter = "allocs_per_call";
inline constexpr const char* kSpeedUpCounter = "speedup_vs_8us";

// Counts the allocations from its construction (just before the timed loop)
// to Report (just after it).
class AllocationProbe {
 public:
  AllocationProbe() : start_(AllocationCount()) {}

  void Report(benchmark::State& state) const {
    state.counters[kAllocationsCounter] = benchmark::Counter(
        static_cast<double>(AllocationCount() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  std::uint64_t start_;
};

// How many times faster than `referenceNs` a call that took `measuredNs` is.
inline void ReportSpeedUp(benchmark::State& state, double measuredNs, double referenceNs) {
  state.counters[kSpeedUpCounter] = referenceNs / measuredNs;
}

}  // namespace kv::bench
