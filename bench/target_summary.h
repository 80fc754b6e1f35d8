// A console reporter that, after the usual table, sums up the figures the
// benchmarks exist for: each against its target, allocations where none are
// allowed, the full poll against its floor, and the polls of a line of
// several meters against a lone meter's.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kv::bench {

class TargetSummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit TargetSummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // False when a benchmark failed or allocated where it must not.
  bool allHeld() const { return held_; }

 private:
  const Run* Find(const std::string& function, const std::string& args = "") const;
  void SummariseCall(const char* function, const char* args, const char* what, double targetNs);
  void SummarisePoll(const char* function, const char* args, const char* what);
  void SummariseBusPoll(const char* args);

  // The fastest run of each benchmark, by function name and arguments.
  std::map<std::string, Run> best_;
  bool held_ = true;
};

}  // namespace kv::bench
