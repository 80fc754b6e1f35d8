// A reporter that passes every run on to the display reporter Google
// Benchmark made for --benchmark_format, and after the last run sums up the
// figures the benchmarks exist for: each against its target, allocations
// where none are allowed, the full poll against its floor, and the polls of
// a line of several meters against a lone meter's, and the scans of a line
// against the digit-by-digit search.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kv::bench {

class TargetSummaryReporter : public benchmark::BenchmarkReporter {
 public:
  // The summary follows the console table on its stream; beside JSON or
  // CSV it goes to the display's error stream, so that standard output
  // holds nothing but the document asked for.
  explicit TargetSummaryReporter(benchmark::BenchmarkReporter& display) : display_(display) {}

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // False when a benchmark failed or allocated where it must not.
  bool allHeld() const { return held_; }

 private:
  std::ostream& SummaryStream() const;
  const Run* Find(const std::string& function, const std::string& args = "") const;
  void SummariseCall(const char* function, const char* args, const char* what, double targetNs);
  void SummarisePoll(const char* function, const char* args, const char* what);
  void SummariseBusPoll(const char* args);
  void SummariseScan(const char* args);

  benchmark::BenchmarkReporter& display_;
  // The fastest run of each benchmark, by function name and arguments.
  std::map<std::string, Run> best_;
  bool held_ = true;
};

}  // namespace kv::bench
