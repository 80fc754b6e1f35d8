/*
 * Passes benchmark results through to another reporter and, once the benchmarks are done, adds a
 * short text that sets chosen ones against their targets and baselines. ReportRuns gathers while
 * results come in: best_ keeps the run with the least CPU time for a benchmark's name and
 * arguments, and held_ turns false on a failure or a forbidden allocation. Finalize then looks the
 * runs up under the same keys, through one Summarise method for each kind of line. A benchmark
 * without a stored run leaves its line out, so a filtered session gives a shorter summary.
 */
#include "target_summary.h"

#include <cstdio>
#include <ostream>

#include "call_counters.h"

namespace kv::bench {

namespace {

// Storing and looking up both build their key here, so they agree: "BM_FormatDate" with "0" gives
// "BM_FormatDate/0", and empty arguments add no slash.
std::string Key(const std::string& function, const std::string& args) {
  return args.empty() ? function : function + "/" + args;
}

// Adjusted times come in the run's own unit, so 1.5 in microseconds becomes 1500 before it meets a
// target in nanoseconds.
double Nanoseconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond: return value;
    case benchmark::kMicrosecond: return value * 1e3;
    case benchmark::kMillisecond: return value * 1e6;
    case benchmark::kSecond: return value * 1e9;
  }
  return value;
}

// Gives -1 for a counter the benchmark did not set, which keeps "not measured" apart from a
// measured 0.
double Counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  const auto it = run.counters.find(name);
  return it == run.counters.end() ? -1 : it->second.value;
}

}  // namespace

// Google Benchmark runs nothing when this returns false, so the decision is left to display_.
bool TargetSummaryReporter::ReportContext(const Context& context) {
  return display_.ReportContext(context);
}

void TargetSummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  // The display gets the whole batch first, including the failed and aggregate runs that are
  // skipped below.
  display_.ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) {
      held_ = false;
      continue;
    }
    // Means, medians and deviations over repetitions are no runs of their own and must not compete
    // for the best time.
    if (run.run_type != Run::RT_Iteration) continue;
    // Settings such as a fixed iteration count or manual time are held in other fields of
    // run_name, so they stay out of the key.
    const std::string key = Key(run.run_name.function_name, run.run_name.args);
    const auto it = best_.find(key);
    // Repetitions of one benchmark share a time unit, so their times compare without conversion.
    if (it == best_.end() || run.GetAdjustedCPUTime() < it->second.GetAdjustedCPUTime()) {
      best_.insert_or_assign(key, run);
    }
    // Where a benchmark counts allocations, there must be none.
    if (Counter(run, kAllocationsCounter) > 0) held_ = false;
  }
}

// A display other than the console one, such as JSON, may be writing for a program, so text sent
// here then goes to the error stream.
std::ostream& TargetSummaryReporter::SummaryStream() const {
  const bool console = dynamic_cast<benchmark::ConsoleReporter*>(&display_) != nullptr;
  return console ? display_.GetOutputStream() : display_.GetErrorStream();
}

// The pointer leads into best_ and holds only until that entry is replaced; null means no
// successful run was stored.
const benchmark::BenchmarkReporter::Run* TargetSummaryReporter::Find(
    const std::string& function, const std::string& args) const {
  const auto it = best_.find(Key(function, args));
  return it == best_.end() ? nullptr : &it->second;
}

// A targetNs of 0 means there is no target to print. The comparison is strict: exactly 20 ns
// against a target of 20 counts as missed.
void TargetSummaryReporter::SummariseCall(const char* function, const char* args,
                                          const char* what, double targetNs) {
  const Run* run = Find(function, args);
  if (run == nullptr) return;
  std::ostream& out = SummaryStream();
  const double ns = Nanoseconds(run->GetAdjustedCPUTime(), run->time_unit);
  char line[256];
  std::snprintf(line, sizeof line, "  %-44s %9.1f ns", what, ns);
  out << line;
  if (targetNs > 0) out << (ns < targetNs ? "  (target < " : "  (MISSED: target < ") << targetNs << " ns)";
  const double speedUp = Counter(*run, kSpeedUpCounter);
  if (speedUp >= 0) {
    std::snprintf(line, sizeof line, ", %.1fx faster than 8 us (aim >= 20x%s)", speedUp,
                  speedUp >= 20 ? "" : ": MISSED");
    out << line;
  }
  const double allocations = Counter(*run, kAllocationsCounter);
  if (allocations >= 0) {
    out << ", " << allocations << " allocations per call" << (allocations > 0 ? " (must be 0)" : "");
  }
  out << "\n";
}

// The waits are derived as floor minus line: a floor of 1500 ms with 1200 ms on the wire leaves
// 300 ms.
void TargetSummaryReporter::SummarisePoll(const char* function, const char* args,
                                          const char* what) {
  const Run* run = Find(function, args);
  if (run == nullptr) return;
  char line[400];
  std::snprintf(line, sizeof line,
                "  %s:\n      virtual time %.1f ms against a floor of %.1f ms (line %.1f ms + "
                "waits %.1f ms): ratio %.3f; the simulated meter's answer delays add %.0f ms\n"
                "      CPU %.1f us per poll, of it the simulated meter %.1f us\n",
                what, Counter(*run, "virtual_ms"), Counter(*run, "floor_ms"),
                Counter(*run, "line_ms"), Counter(*run, "floor_ms") - Counter(*run, "line_ms"),
                Counter(*run, "virtual_over_floor"), Counter(*run, "meter_delay_ms"),
                Nanoseconds(run->GetAdjustedCPUTime(), run->time_unit) / 1e3,
                Counter(*run, "meter_cpu_us"));
  SummaryStream() << line;
}

void TargetSummaryReporter::SummariseBusPoll(const char* args) {
  const Run* run = Find("BM_BusPoll", args);
  if (run == nullptr) return;
  const double meters = Counter(*run, "meters");
  // The unrounded ratio is judged, so 1.02004 prints as 1.0200 and still counts as missed.
  const double ratio = Counter(*run, "per_meter_over_lone");
  char line[400];
  std::snprintf(
      line, sizeof line,
      "  A line of %.0f meter%s: %.1f ms a meter against %.1f ms for a lone meter: ratio %.4f "
      "(target <= 1.02%s)\n      CPU %.1f us a meter's poll, of it the simulated line %.1f us\n",
      meters, meters == 1 ? "" : "s", Counter(*run, "virtual_ms_per_meter"),
      Counter(*run, "lone_meter_ms"), ratio, ratio <= 1.02 ? "" : ": MISSED",
      Counter(*run, "cpu_us_per_meter"), Counter(*run, "bus_cpu_us_per_meter"));
  GetOutputStream() << line;
}

// The times shown are virtual seconds from the counters, not CPU time, and the label set by the
// benchmark names the line scanned.
void TargetSummaryReporter::SummariseScan(const char* args) {
  const Run* run = Find("BM_SecondaryScan", args);
  if (run == nullptr) return;
  const double telegrams = Counter(*run, "telegrams");
  const double baseline = Counter(*run, "base_telegrams");
  char line[600];
  std::snprintf(
      line, sizeof line,
      "  Scan of %s at 2400 baud: %.0f telegrams, %.1f s (the waits allow %.1f s)\n"
      "      digit by digit: %.0f telegrams, %.1f s%s; with libmbus's one-reply confirmation "
      "%.0f telegrams, %.1f s, %.0f of %.0f meters found\n",
      run->report_label.c_str(), telegrams, Counter(*run, "virtual_s"),
      Counter(*run, "wait_bound_s"), baseline, Counter(*run, "base_virtual_s"),
      telegrams < baseline ? "" : " (fewer than ours)", Counter(*run, "libmbus_telegrams"),
      Counter(*run, "libmbus_virtual_s"), Counter(*run, "libmbus_found"), Counter(*run, "meters"));
  GetOutputStream() << line;
}

void TargetSummaryReporter::Finalize() {
  // The display finishes its own output before the summary starts.
  display_.Finalize();
  std::ostream& out = SummaryStream();
  out << "\nSummary (CPU time per call, best run)\n";
  SummariseCall("BM_DecodeTelegram_FullReply", "", "DecodeTelegram, full 217-byte reply", 400);
  SummariseCall("BM_DecodeTelegram_ShortReply", "", "DecodeTelegram, short 79-byte reply", 0);
  SummariseCall("BM_BcdToBinary", "", "BcdToBinary", 0);
  SummariseCall("BM_BcdToBinary_ByPrintfScanf", "", "  the same by \"%x\" and \"%d\"", 0);
  SummariseCall("BM_FormatDate", "0", "FormatDate, date", 0);
  SummariseCall("BM_FormatDate_BySnprintf", "0", "  the same by snprintf", 0);
  SummariseCall("BM_FormatDate", "1", "FormatDate, date and time", 0);
  SummariseCall("BM_FormatDate_BySnprintf", "1", "  the same by snprintf", 0);
  SummariseCall("BM_ReadRegisterHit_Unit", "", "ReadRegister cache hit, Unit", 20);
  SummariseCall("BM_ReadRegisterHit_ParaFreshFlag", "", "ReadRegister cache hit, PARA (flag set)", 20);
  SummariseCall("BM_ReadRegisterHit_TimeFreshFlag", "", "ReadRegister cache hit, Time (flag set)", 20);
  // Arguments must be spelled as registered, with their names where they have them ("rts:0", but
  // plain "0" for BM_FormatDate); a mismatch drops the line silently.
  SummarisePoll("BM_FullPoll", "rts:0", "Full poll of 56 registers at 2400 baud");
  SummarisePoll("BM_FullPoll", "rts:1", "The same with RTS direction control");
  SummarisePoll("BM_FirstPoll", "", "First poll of a new driver object (global readout too)");
  for (const char* meters : {"meters:1", "meters:4", "meters:16"}) SummariseBusPoll(meters);
  for (const char* line : {"meters:1/spread:0", "meters:10/spread:0", "meters:50/spread:0",
                           "meters:50/spread:1"}) {
    SummariseScan(line);
  }
  // A missed target is marked only on its own line and does not change held_.
  if (!held_) out << "A benchmark failed or allocated where it must not.\n";
}

}  // namespace kv::bench
