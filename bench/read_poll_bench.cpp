// The poll of one meter by `kestrovalde read` (the tool's MeterPoll, its own
// code) on the virtual serial line and clock at 2400 baud, through the
// driver as the tool reaches it: IDeviceDriver reads with the telegram trace
// attached. A meter whose 79-byte reply holds nine of the driver's records is
// held against the bytes its one transaction puts on the line; a meter that
// is absent fails at its selection.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "poll_floor.h"
#include "short_reply_meter.h"
#include "tests/support/standalone_meter_driver.h"
#include "tools/cli/common/line_settings.h"
#include "tools/cli/read/meter_poll.h"
#include "tools/cli/read/telegram_log.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::bench {
namespace {

constexpr std::uint32_t kBaud = 2400;

// The driver on COM5 (2400 baud 8E1) with the tool's poll of meter
// 12345678, and the short-reply meter on the far end unless it is absent.
struct ToolPollRig {
  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  std::optional<ShortReplyMeter> meter;
  test::StandaloneMeterDriver driver;
  cli::TelegramLog log;
  cli::MeterPoll poll;
  std::string failure;

  ToolPollRig(bool present, std::int32_t timeoutMs) {
    if (present) meter.emplace(line);
    PortConfig config{};
    config.comIndex = 4;
    config.baudIndex = 4;  // 2400
    config.dataBits8 = 1;
    config.parityIndex = 1;  // even
    config.timeout = timeoutMs;
    DeviceSetup setup{};
    setup.portConfig = &config;
    if (driver.OpenDevice(&setup) != 1) failure = "OpenDevice failed";
    driver.SetTraceSink(cli::TelegramLog::Sink, &log);
    std::string error;
    if (!poll.Prepare(&driver, "12345678", &error)) failure = error;
  }

  // One poll's virtual time in microseconds, and its transactions.
  posix::Micros Poll(const cli::PollRules& rules, int* transactions) {
    const posix::Micros start = clock.Now();
    const std::uint64_t before = log.transactionCount();
    benchmark::DoNotOptimize(poll.Poll(&driver, &log, rules));
    clock.log().Clear();  // the tests need the call log; a long run does not
    *transactions = static_cast<int>(log.transactionCount() - before);
    return clock.Now() - start;
  }
};

// Polls after the first (which sends the global readout request too).
// Argument: 1 asks for every register, as a host that knows nothing of the
// meter does (and `read` did before it read only what the reply held).
void BM_ReadToolShortReplyPoll(benchmark::State& state) {
  const cli::PollRules rules{.allRegisters = state.range(0) != 0};
  ToolPollRig rig(true, cli::StandardReplyTimeoutMs(kBaud));
  int transactions = 0;
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  rig.Poll(rules, &transactions);
  double virtualMicros = 0;
  for (auto _ : state) {
    const auto took = static_cast<double>(rig.Poll(rules, &transactions));
    virtualMicros += took;
    state.SetIterationTime(took / 1e6);
  }
  const double lineMs =
      LineMs(kSelect, kBaud) + LineMs(ClassTwoRequest(static_cast<std::uint32_t>(rig.meter->size())), kBaud);
  const double virtualMs = virtualMicros / 1000 / static_cast<double>(state.iterations());
  state.counters["transactions"] = transactions;
  state.counters["virtual_ms"] = virtualMs;
  state.counters["line_ms"] = lineMs;
  state.counters["virtual_over_line"] = virtualMs / lineMs;
  state.SetLabel(rules.allRegisters ? "2400 baud, 79-byte reply, --all-registers"
                                    : "2400 baud, 79-byte reply");
}
BENCHMARK(BM_ReadToolShortReplyPoll)
    ->ArgName("all_registers")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A meter that is not on the line. Argument: the reply time-out in ms
// (1000, the tool's old default; 190, the standard's longest response time
// at 2400 baud, its default now).
void BM_ReadToolAbsentMeterPoll(benchmark::State& state) {
  ToolPollRig rig(false, static_cast<std::int32_t>(state.range(0)));
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  int transactions = 0;
  double virtualMicros = 0;
  for (auto _ : state) {
    const auto took = static_cast<double>(rig.Poll({}, &transactions));
    virtualMicros += took;
    state.SetIterationTime(took / 1e6);
  }
  state.counters["selections"] = transactions;
  state.counters["virtual_ms"] = virtualMicros / 1000 / static_cast<double>(state.iterations());
  state.SetLabel("2400 baud, no meter answers");
}
BENCHMARK(BM_ReadToolAbsentMeterPoll)
    ->ArgName("timeout_ms")
    ->Arg(1000)
    ->Arg(190)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv::bench
