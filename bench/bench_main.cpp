// The benchmark program: Google Benchmark's usual command line and output
// (--benchmark_format=console|json|csv, --benchmark_out, --benchmark_color
// and the rest), followed by the summary of targets. Exits with 1 when a
// benchmark failed or allocated where it must not; timings alone never fail
// it.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "target_summary.h"

namespace {

// An allocation count of 0 means something only if allocations are counted.
bool AllocationsAreCounted() {
  const std::uint64_t before = kv::bench::AllocationCount();
  auto block = std::make_unique<char[]>(64);
  benchmark::DoNotOptimize(block.get());
  return kv::bench::AllocationCount() > before;
}

// The counters read best as columns of the console table; an explicit
// --benchmark_counters_tabular later on the command line still wins.
char kTabularCounters[] = "--benchmark_counters_tabular=true";

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, kTabularCounters);
  arguments.push_back(nullptr);
  int count = argc + 1;
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  if (!AllocationsAreCounted()) {
    std::cerr << "the replaced operator new is not in use: allocations would read 0\n";
    return 1;
  }
  // Google Benchmark's own reporter for --benchmark_format; it keeps it.
  // Colours follow --benchmark_color, by default only on a terminal.
  kv::bench::TargetSummaryReporter reporter(*benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.allHeld() ? 0 : 1;
}
