// The secondary scan of a whole line on the virtual serial line and clock at
// 2400 baud, against the plain digit-by-digit search of libmbus's scan on the
// same line: telegrams and virtual seconds for lines of 1, 10 and 50 meters
// numbered as on a site (a delivery numbered in a row, numbers that share
// seven digits, 00000000 and 99999999, the rest spread), and 50 spread over
// the whole range. Both must find every meter; ours must send fewer
// telegrams on a site's numbers, and its virtual time must stay within what
// its telegrams' waits allow. The cost of meters that share a number, which the baseline cannot
// tell apart at all, is measured on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "digit_by_digit_search.h"
#include "tests/support/line_access_on_virtual_line.h"
#include "tools/scan/secondary_search.h"

namespace kv::bench {
namespace {

constexpr std::uint32_t kBaud = 2400;
constexpr double kByteSeconds = 11.0 / kBaud;
constexpr double kReadCycleSeconds = 0.040;  // a 10 ms pause and a 30 ms read window
constexpr std::size_t kSelectionBytes = 17;
constexpr std::size_t kShortFrameBytes = 5;
constexpr std::size_t kReplyBytes = 217;

std::vector<std::uint32_t> Spread(std::size_t count, std::vector<std::uint32_t> numbers) {
  std::uint32_t x = 2463534242u;
  while (numbers.size() < count) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const std::uint32_t id = x % 100000000u;
    if (std::find(numbers.begin(), numbers.end(), id) == numbers.end()) numbers.push_back(id);
  }
  return numbers;
}

// A site's line: the hostile numbers, then a delivery in a row, then spread.
std::vector<std::uint32_t> SiteNumbers(std::size_t count) {
  std::vector<std::uint32_t> numbers = {12345678, 0,        99999999, 12345670, 12345671,
                                        12345679, 40000000, 40000001, 87654321, 31270100};
  for (std::uint32_t i = 1; numbers.size() < std::min<std::size_t>(count, 30); ++i) {
    numbers.push_back(31270100 + i);
  }
  numbers.resize(std::min(numbers.size(), count));
  return Spread(count, numbers);
}

std::vector<sim::SlaveConfig> Line(const std::vector<std::uint32_t>& numbers) {
  std::vector<sim::SlaveConfig> meters;
  for (std::uint32_t id : numbers) {
    sim::SlaveConfig config;
    config.meter.identification = id;
    config.meter.primaryAddress = static_cast<std::uint8_t>(meters.size() + 1);
    config.fdReset = sim::FdReset::kAlwaysAnswered;
    meters.push_back(config);
  }
  return meters;
}

struct ScanFigures {
  scan::ScanResult result;
  double virtualSeconds = 0;
  std::string failure;
};

template <typename Search>
ScanFigures Scan(const std::vector<sim::SlaveConfig>& meters, Search search) {
  ScanFigures figures;
  test::LineAccessOnVirtualLine line(meters, kBaud);
  if (!line.failure().empty()) {
    figures.failure = line.failure();
    return figures;
  }
  scan::MeterProber prober(line.scanLine(), line.Settings());
  const posix::Micros start = line.clock().Now();
  figures.result = search(prober);
  figures.virtualSeconds = static_cast<double>(line.clock().Now() - start) / 1e6;
  if (figures.result.lineFailure) figures.failure = *figures.result.lineFailure;
  const std::size_t found = figures.result.meters.size();
  if (figures.failure.empty() && found != meters.size()) {
    figures.failure = std::to_string(found) + " of " + std::to_string(meters.size()) + " found";
  }
  return figures;
}

// The longest the telegrams may take: each its line time, the wait and two
// read cycles to notice the line quiet, and each data request its reply.
double WaitBoundSeconds(const scan::TelegramCounts& counts, double listenSeconds) {
  const double perTelegram = listenSeconds + 2 * kReadCycleSeconds;
  return static_cast<double>(counts.selections) * (kSelectionBytes * kByteSeconds + perTelegram) +
         static_cast<double>(counts.dataRequests + counts.resets) *
             (kShortFrameBytes * kByteSeconds + perTelegram) +
         static_cast<double>(counts.dataRequests) * kReplyBytes * kByteSeconds;
}

// Arguments: the meters on the line, and 0 for a site's numbers, 1 for
// numbers spread over the range.
void BM_SecondaryScan(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool spread = state.range(1) == 1;
  const std::vector<sim::SlaveConfig> meters =
      Line(spread ? Spread(count, {}) : SiteNumbers(count));
  const double listenSeconds = scan::StandardResponseWaitMs(kBaud) / 1000.0;
  ScanFigures ours, baseline, literal;
  for (auto _ : state) {
    ours = Scan(meters, [](scan::MeterProber& p) { return scan::SearchSecondary(p, {}, nullptr); });
    state.SetIterationTime(ours.virtualSeconds);
  }
  baseline = Scan(
      meters, [](scan::MeterProber& p) { return SearchDigitByDigit(p, Confirmation::kAsOurScan); });
  literal = Scan(
      meters, [](scan::MeterProber& p) { return SearchDigitByDigit(p, Confirmation::kReplyOnly); });
  // libmbus's own confirmation, one reply, may take several meters' garbled
  // frames for one of them: what it finds is counted, not required.
  for (const auto& [name, f] : {std::pair{"ours: ", &ours}, std::pair{"baseline: ", &baseline}}) {
    if (!f->failure.empty()) {
      state.SkipWithError((name + f->failure).c_str());
      return;
    }
  }
  const double bound = WaitBoundSeconds(ours.result.telegrams, listenSeconds);
  state.counters["meters"] = static_cast<double>(count);
  state.counters["telegrams"] = static_cast<double>(ours.result.telegrams.total());
  state.counters["selections"] = static_cast<double>(ours.result.telegrams.selections);
  state.counters["virtual_s"] = ours.virtualSeconds;
  state.counters["wait_bound_s"] = bound;
  state.counters["base_telegrams"] = static_cast<double>(baseline.result.telegrams.total());
  state.counters["base_virtual_s"] = baseline.virtualSeconds;
  state.counters["libmbus_telegrams"] = static_cast<double>(literal.result.telegrams.total());
  state.counters["libmbus_virtual_s"] = literal.virtualSeconds;
  state.counters["libmbus_found"] = static_cast<double>(literal.result.meters.size());
  state.SetLabel(std::to_string(count) + (count == 1 ? " meter, " : " meters, ") +
                 (spread ? "spread" : "a site's numbers"));
  // On numbers spread evenly no order of the digits is better than another:
  // there the two searches cost the same on average, by the luck of the draw
  // either more.
  if (!spread && ours.result.telegrams.total() >= baseline.result.telegrams.total()) {
    state.SkipWithError("no fewer telegrams than the digit-by-digit search");
  } else if (ours.virtualSeconds > bound) {
    state.SkipWithError("longer than the telegrams' waits allow");
  }
}
BENCHMARK(BM_SecondaryScan)
    ->ArgNames({"meters", "spread"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({50, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// Two meters of one number that differ in one field: 0 the medium, 1 the
// version, 2 the manufacturer. The search widens to that field.
void BM_SharedNumberScan(benchmark::State& state) {
  std::vector<sim::SlaveConfig> meters = Line({12345678, 12345678});
  switch (state.range(0)) {
    case 0:
      meters[1].meter.medium = 0x07;
      break;
    case 1:
      meters[1].meter.version = 2;
      break;
    default:
      meters[1].meter.manufacturer = *sim::EncodeManufacturer("ABC");
      break;
  }
  ScanFigures ours;
  for (auto _ : state) {
    ours = Scan(meters, [](scan::MeterProber& p) {
      return scan::SearchSecondary(p, {}, nullptr);
    });
    if (!ours.failure.empty()) {
      state.SkipWithError(ours.failure.c_str());
      return;
    }
    state.SetIterationTime(ours.virtualSeconds);
  }
  state.counters["telegrams"] = static_cast<double>(ours.result.telegrams.total());
  state.counters["virtual_s"] = ours.virtualSeconds;
  const char* fields[] = {"medium", "version", "manufacturer"};
  state.SetLabel(std::string("one number, two meters differing in ") + fields[state.range(0)]);
}
BENCHMARK(BM_SharedNumberScan)
    ->ArgName("field")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kv::bench
