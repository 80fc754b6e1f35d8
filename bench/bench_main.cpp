// The benchmark program: Google Benchmark's usual command line and table,
// followed by the summary of targets. Exits with 1 when a benchmark failed
// or allocated where it must not; timings alone never fail it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <iostream>
#include <memory>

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!AllocationsAreCounted()) {
    std::cerr << "the replaced operator new is not in use: allocations would read 0\n";
    return 1;
  }
  // Colours only on a terminal, so that a saved report stays plain text.
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  kv::bench::TargetSummaryReporter reporter(terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.allHeld() ? 0 : 1;
}
