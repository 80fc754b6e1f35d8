// The benchmark program as its users run it: each of Google Benchmark's
// output formats alone on standard output, the summary of targets after the
// console table or on standard error beside JSON and CSV, and the exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kv::test {
namespace {

const std::string kBench = KV_BENCH_PATH;
constexpr const char* kSummaryHead = "Summary (CPU time per call, best run)";
// The leading and trailing spaces belong to the match: they tell a summary line from a table row,
// which starts with BM_.
constexpr const char* kSummaryLine = "  BcdToBinary ";

// The status starts at -1, so a result that was never filled in does not pass for exit status 0.
struct BenchOutput {
  int status = -1;
  std::string out;       // standard output alone
  std::string combined;  // standard output and standard error of a second run
};

// Runs one quick benchmark with `options`, twice: once for standard output
// alone, once with standard error as well.
BenchOutput RunBench(const std::vector<std::string>& options) {
  // The anchors keep the filter to this one name, which the tests rely on when they count a single
  // result. The tiny minimum time keeps the two runs short.
  std::vector<std::string> argv = {kBench, "--benchmark_filter=^BM_BcdToBinary$",
                                   "--benchmark_min_time=0.001"};
  argv.insert(argv.end(), options.begin(), options.end());
  BenchOutput result;
  ChildProcess alone(argv);
  // EXPECT and not ASSERT, since Google Test's fatal assertions can only be used in functions
  // returning void.
  EXPECT_TRUE(alone.started());
  result.status = alone.Finish(&result.out);
  ChildProcess both(argv, true);
  EXPECT_TRUE(both.started());
  // Capturing standard error as well must not change the exit status, so each test checks this
  // along the way.
  EXPECT_EQ(both.Finish(&result.combined), result.status);
  return result;
}

// The line ends are dropped, and a final newline adds no empty line: "a\nb\n" gives two lines, and
// empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BenchProgram, JsonIsTheWholeOfStandardOutputAndTheSummaryGoesToStandardError) {
  const BenchOutput run = RunBench({"--benchmark_format=json"});
  ASSERT_EQ(run.status, 0) << run.combined;
  // The parser also refuses text after the JSON value, so a summary printed on standard output
  // would fail here.
  const auto report = nlohmann::json::parse(run.out);  // throws, failing the test, if not JSON
  ASSERT_EQ(report.at("benchmarks").size(), 1u) << run.out;
  EXPECT_EQ(report.at("benchmarks").at(0).at("name"), "BM_BcdToBinary");
  EXPECT_EQ(report.at("benchmarks").at(0).at("allocs_per_call"), 0);
  EXPECT_TRUE(report.contains("context"));
  // The combined text only shows that the summary was printed somewhere. As standard output has
  // just parsed as pure JSON, it must have come from standard error.
  EXPECT_NE(run.combined.find(kSummaryHead), std::string::npos) << run.combined;
  EXPECT_NE(run.combined.find(kSummaryLine), std::string::npos) << run.combined;
}

TEST(BenchProgram, CsvIsTheWholeOfStandardOutputAndTheSummaryGoesToStandardError) {
  const BenchOutput run = RunBench({"--benchmark_format=csv"});
  ASSERT_EQ(run.status, 0) << run.combined;
  const std::vector<std::string> lines = Lines(run.out);
  // One header and one result row. A summary on standard output would add lines, and stopping here
  // keeps the indexing below in range.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // A search with rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("name,iterations,real_time,cpu_time,time_unit,", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("allocs_per_call"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("\"BM_BcdToBinary\",", 0), 0u) << lines[1];
  EXPECT_NE(run.combined.find(kSummaryHead), std::string::npos) << run.combined;
}

TEST(BenchProgram, TheConsoleTableHasCounterColumnsAndIsFollowedByTheSummary) {
  const BenchOutput run = RunBench({});
  ASSERT_EQ(run.status, 0) << run.combined;
  const auto row = run.out.find("BM_BcdToBinary ");
  const auto summary = run.out.find(kSummaryHead);
  ASSERT_NE(row, std::string::npos) << run.out;
  ASSERT_NE(summary, std::string::npos) << run.out;
  EXPECT_LT(row, summary);
  // The search starts at the heading, so the line has to stand below it.
  EXPECT_NE(run.out.find(kSummaryLine, summary), std::string::npos) << run.out;
  // The name directly before a line end is a column heading; a counter printed within its row
  // would read allocs_per_call=0.
  EXPECT_NE(run.out.find("allocs_per_call\n"), std::string::npos)
      << "no counter column: " << run.out;
  // Terminal colour sequences begin with the escape character, so its absence shows plain text.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "colours on a pipe";
}

TEST(BenchProgram, GoogleBenchmarksOwnDisplayFlagsStillApply) {
  // Without tabular counters, name and value are printed together in the row, the opposite of the
  // default checked in the test above.
  const BenchOutput inline_counters = RunBench({"--benchmark_counters_tabular=false"});
  ASSERT_EQ(inline_counters.status, 0);
  EXPECT_NE(inline_counters.out.find("allocs_per_call=0"), std::string::npos)
      << inline_counters.out;
  // Asks for colours outright, so they appear although the output is captured and not shown on a
  // terminal.
  const BenchOutput coloured = RunBench({"--benchmark_color=true"});
  ASSERT_EQ(coloured.status, 0);
  EXPECT_NE(coloured.out.find('\x1b'), std::string::npos) << coloured.out;
}

TEST(BenchProgram, AFileReportInAnotherFormatLeavesTheConsoleTableAlone) {
  const std::string file = ::testing::TempDir() + "bench_program_report.json";
  const BenchOutput run = RunBench({"--benchmark_out=" + file, "--benchmark_out_format=json"});
  ASSERT_EQ(run.status, 0) << run.combined;
  // The JSON goes to the file alone: standard output still carries the summary, as in a plain
  // console run.
  EXPECT_NE(run.out.find(kSummaryHead), std::string::npos) << run.out;
  std::ifstream in(file);
  ASSERT_TRUE(in.is_open()) << file;
  // Parsing the whole file shows that the summary did not end up in the report.
  const auto report = nlohmann::json::parse(in);
  EXPECT_EQ(report.at("benchmarks").at(0).at("name"), "BM_BcdToBinary");
}

TEST(BenchProgram, AnUnknownFlagExits1) {
  // RunBench also requires its second run to exit with the same status.
  EXPECT_EQ(RunBench({"--benchmark_no_such_flag"}).status, 1);
}

}  // namespace
}  // namespace kv::test
