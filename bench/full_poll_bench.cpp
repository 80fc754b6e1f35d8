// A host's full poll of the meter: every register read once (PARA0-23,
// Unit0-23, Time0-7), on the virtual serial line and clock at 2400 baud
// against the simulated heat meter. The poll's virtual time is reported as
// the benchmark's time and compared with the floor that the line and the
// driver's fixed waits impose; the CPU column is what the poll costs the
// machine (the simulated meter's share is reported apart).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer_cpu_meter.h"
#include "poll_floor.h"
#include "short_reply_meter.h"
#include "tests/mbus/sample_telegrams.h"
#include "tests/support/simulated_meter_on_virtual_line.h"
#include "tests/support/standalone_meter_driver.h"
#include "tools/simulator/meter_readout.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::bench {
namespace {

constexpr std::uint32_t kBaud = 2400;
constexpr std::int32_t kDevice = 12345678;  // the simulated meter's identification
constexpr std::size_t kPollRegisters = 2 * kValueRegisterCount + kDateRegisterCount;

// The bounded exchange gives up after 51 reads; a reply that needs more
// could not be collected whole, and the floor would not apply.
static_assert(ReadsFor(sim::kReadoutFrameSize) <= kBoundedReadCycles);

// The driver on COM5 (2400 baud 8E1, 1 s reply time-out) with the meter on
// the far end, and the 56 addresses of a poll as the host parsed them.
struct PollRig {
  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  test::SimulatedMeterOnVirtualLine meter{line};
  PeerCpuMeter meterCpu{line, meter};
  test::StandaloneMeterDriver driver;
  PortConfig config{};
  DeviceSetup setup{};
  std::vector<RegisterAddress> addresses;
  std::string failure;

  explicit PollRig(std::int16_t rtsMode) {
    config.comIndex = 4;
    config.baudIndex = 4;  // 2400
    config.dataBits8 = 1;
    config.parityIndex = 1;  // even
    config.rtsMode = rtsMode;
    config.timeout = 1000;
    setup.portConfig = &config;
    if (driver.OpenDevice(&setup) != 1) failure = "OpenDevice failed";
    auto add = [&](const char* group, std::size_t n, std::int16_t type) {
      RegisterAddress a{};
      a.dataType = type;
      const std::string text = group + std::to_string(n);
      if (driver.ParseRegisterAddress(text.c_str(), &a) != 1) failure = text + " refused";
      addresses.push_back(a);
    };
    for (std::size_t n = 0; n < kValueRegisterCount; ++n) {
      add("PARA", n, n >= 1 && n <= 18 ? kTypeFloat : kTypeInt32);
    }
    for (std::size_t n = 0; n < kValueRegisterCount; ++n) add("Unit", n, kTypeInt16);
    for (std::size_t n = 0; n < kDateRegisterCount; ++n) add("Time", n, kTypeText);
  }

  // One poll; false (with the reason) unless every register was delivered
  // from exactly one new transaction of `telegrams` requests.
  bool Poll(std::size_t telegrams) {
    IDeviceDriver* host = &driver;
    const std::size_t sent = line.transmitted().size();
    const std::size_t readouts = meter.readouts().size();
    const std::int32_t device = kDevice;
    int delivered = 0;
    for (RegisterAddress address : addresses) {
      RegisterValue value{};
      delivered += host->ReadRegister(&device, &address, &value);
    }
    // The tests need the call log; a long benchmark run does not.
    clock.log().Clear();
    if (delivered != static_cast<int>(kPollRegisters)) {
      failure = std::to_string(kPollRegisters - static_cast<std::size_t>(delivered)) +
                " registers not delivered";
    } else if (line.transmitted().size() - sent != telegrams ||
               meter.readouts().size() - readouts != 1) {
      failure = "the poll did not run exactly one transaction";
    }
    return failure.empty();
  }
};

// `answers`: how many answers the meter gives in one poll.
void ReportPoll(benchmark::State& state, std::size_t answers, double virtualMicros,
                double meterCpuMicros, const PollFloor& floor) {
  const double polls = static_cast<double>(state.iterations());
  const double virtualMs = virtualMicros / 1000 / polls;
  // The simulated meter (default settings) waits this long before each
  // answer; the floor assumes the least wait EN 13757-2 allows.
  state.counters["meter_delay_ms"] =
      static_cast<double>(answers) * static_cast<double>(sim::SlaveConfig{}.responseDelay.count());
  state.counters["virtual_ms"] = virtualMs;
  state.counters["floor_ms"] = floor.floorMs;
  state.counters["line_ms"] = floor.lineMs;
  state.counters["virtual_over_floor"] = virtualMs / floor.floorMs;
  state.counters["meter_cpu_us"] = meterCpuMicros / polls;
  if (virtualMs < floor.floorMs) state.SkipWithError("a poll took less than its floor");
}

// Polls after the first: select and class 2 request. Argument: the host's
// RTS mode (0: no direction control, 1: RTS raised while sending).
void BM_FullPoll(benchmark::State& state) {
  const auto rtsMode = static_cast<std::int16_t>(state.range(0));
  std::optional<PollRig> rig(std::in_place, rtsMode);
  if (!rig->failure.empty() || !rig->Poll(3)) {  // the first poll sends the global readout too
    state.SkipWithError(rig->failure.c_str());
    return;
  }
  double virtualMicros = 0;
  const double meterCpuStart = rig->meterCpu.micros();
  for (auto _ : state) {
    const posix::Micros start = rig->clock.Now();
    if (!rig->Poll(2)) {
      state.SkipWithError(rig->failure.c_str());
      break;
    }
    const auto took = static_cast<double>(rig->clock.Now() - start);
    virtualMicros += took;
    state.SetIterationTime(took / 1e6);
  }
  ReportPoll(state, 2, virtualMicros, rig->meterCpu.micros() - meterCpuStart,
             PollFloorFor(sim::kReadoutFrameSize, kBaud, rtsMode != 0, false));
  state.SetLabel(rtsMode != 0 ? "2400 baud, RTS direction control" : "2400 baud");
}
BENCHMARK(BM_FullPoll)
    ->ArgName("rts")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// The first poll of a new driver object, which also sends the global
// readout request.
void BM_FirstPoll(benchmark::State& state) {
  double virtualMicros = 0;
  double meterCpuMicros = 0;
  std::optional<PollRig> rig;
  for (auto _ : state) {
    state.PauseTiming();
    rig.emplace(std::int16_t{0});
    state.ResumeTiming();
    const posix::Micros start = rig->clock.Now();
    if (!rig->failure.empty() || !rig->Poll(3)) {
      state.SkipWithError(rig->failure.c_str());
      break;
    }
    const auto took = static_cast<double>(rig->clock.Now() - start);
    virtualMicros += took;
    meterCpuMicros += rig->meterCpu.micros();
    state.SetIterationTime(took / 1e6);
    state.PauseTiming();
    rig.reset();  // the next rig registers the same line name
    state.ResumeTiming();
  }
  ReportPoll(state, 3, virtualMicros, meterCpuMicros,
             PollFloorFor(sim::kReadoutFrameSize, kBaud, false, true));
  state.SetLabel("2400 baud, with the global readout request");
}
BENCHMARK(BM_FirstPoll)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// Polls after the first of a meter whose reply is a 79-byte long frame: its
// nine value registers and their unit factors, one transaction each poll.
void BM_ShortReplyPoll(benchmark::State& state) {
  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  ShortReplyMeter meter{line};
  test::StandaloneMeterDriver driver;
  PortConfig config{};
  config.comIndex = 4;
  config.baudIndex = 4;  // 2400
  config.dataBits8 = 1;
  config.parityIndex = 1;
  config.timeout = 1000;
  DeviceSetup setup{};
  setup.portConfig = &config;
  if (driver.OpenDevice(&setup) != 1) {
    state.SkipWithError("OpenDevice failed");
    return;
  }
  std::vector<RegisterAddress> addresses;
  for (const char* group : {"PARA", "Unit"}) {
    for (std::size_t n = 0; n < ShortReplyMeter::kRecords; ++n) {
      RegisterAddress a{};
      a.dataType = group[0] == 'U' ? kTypeInt16 : (n >= 1 ? kTypeFloat : kTypeInt32);
      const std::string text = group + std::to_string(n);
      driver.ParseRegisterAddress(text.c_str(), &a);
      addresses.push_back(a);
    }
  }
  IDeviceDriver* host = &driver;
  const std::int32_t device = kDevice;
  auto poll = [&] {
    int delivered = 0;
    for (RegisterAddress address : addresses) {
      RegisterValue value{};
      delivered += host->ReadRegister(&device, &address, &value);
    }
    clock.log().Clear();
    return delivered == static_cast<int>(addresses.size());
  };
  if (!poll()) {  // the first poll sends the global readout request too
    state.SkipWithError("the first poll did not deliver every register");
    return;
  }
  double virtualMicros = 0;
  for (auto _ : state) {
    const posix::Micros start = clock.Now();
    const std::size_t sent = line.transmitted().size();
    if (!poll() || line.transmitted().size() - sent != 2) {
      state.SkipWithError("a poll did not deliver every register from one transaction");
      break;
    }
    const auto took = static_cast<double>(clock.Now() - start);
    virtualMicros += took;
    state.SetIterationTime(took / 1e6);
  }
  const PollFloor floor = PollFloorFor(static_cast<std::uint32_t>(meter.size()), kBaud, false, false);
  const double virtualMs = virtualMicros / 1000 / static_cast<double>(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(meter.size());
  state.counters["virtual_ms"] = virtualMs;
  state.counters["floor_ms"] = floor.floorMs;
  state.counters["line_ms"] = floor.lineMs;
  state.counters["virtual_over_floor"] = virtualMs / floor.floorMs;
  state.SetLabel("2400 baud, 79-byte reply");
}
BENCHMARK(BM_ShortReplyPoll)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv::bench
