// A host's poll of a whole line: buses of 1, 4 and 16 simulated meters on the
// virtual serial line and clock at 2400 baud, one driver object per meter
// sharing the port by its token, every register of every meter read once,
// meter after meter. The virtual time per meter is held against that of a
// lone meter's poll (a shared line must waste nothing between meters); the
// CPU column is what the whole poll costs, and cpu_us_per_meter what one
// meter's poll costs, the simulated line's share reported apart.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "peer_cpu_meter.h"
#include "poll_floor.h"
#include "tests/support/simulated_bus_on_virtual_line.h"
#include "tests/support/standalone_meter_driver.h"
#include "tools/simulator/meter_readout.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::bench {
namespace {

constexpr std::uint32_t kBaud = 2400;
constexpr std::size_t kPollRegisters = 2 * kValueRegisterCount + kDateRegisterCount;
// More than this much virtual time per meter over a lone meter's poll is waste.
constexpr double kAllowedPerMeterRatio = 1.02;

std::vector<sim::SlaveConfig> Line(std::size_t meters) {
  std::vector<sim::SlaveConfig> configs;
  for (std::size_t i = 0; i < meters; ++i) {
    sim::SlaveConfig config;
    config.meter.identification = static_cast<std::uint32_t>(20000001 + i);
    config.meter.primaryAddress = static_cast<std::uint8_t>(i + 1);
    configs.push_back(config);
  }
  return configs;
}

// The driver objects of every meter on COM5 (2400 baud 8E1, 1 s reply
// time-out), the first opening the port, the others adopting its token.
struct BusRig {
  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  test::SimulatedBusOnVirtualLine bus;
  PeerCpuMeter busCpu{line, bus};
  std::vector<std::unique_ptr<test::StandaloneMeterDriver>> drivers;
  PortConfig config{};
  std::vector<RegisterAddress> addresses;
  std::string failure;

  explicit BusRig(std::size_t meters) : bus(line, Line(meters), kBaud) {
    config.comIndex = 4;
    config.baudIndex = 4;  // 2400
    config.dataBits8 = 1;
    config.parityIndex = 1;  // even
    config.timeout = 1000;
    PortToken token = 0;
    for (std::size_t i = 0; i < meters; ++i) {
      drivers.push_back(std::make_unique<test::StandaloneMeterDriver>());
      DeviceSetup setup{};
      setup.portConfig = &config;
      setup.portToken = token;
      if (drivers.back()->OpenDevice(&setup) != 1) failure = "OpenDevice failed";
      token = setup.portToken;
    }
    auto add = [&](const char* group, std::size_t n, std::int16_t type) {
      RegisterAddress a{};
      a.dataType = type;
      const std::string text = group + std::to_string(n);
      if (drivers[0]->ParseRegisterAddress(text.c_str(), &a) != 1) failure = text + " refused";
      addresses.push_back(a);
    };
    for (std::size_t n = 0; n < kValueRegisterCount; ++n) {
      add("PARA", n, n >= 1 && n <= 18 ? kTypeFloat : kTypeInt32);
    }
    for (std::size_t n = 0; n < kValueRegisterCount; ++n) add("Unit", n, kTypeInt16);
    for (std::size_t n = 0; n < kDateRegisterCount; ++n) add("Time", n, kTypeText);
  }

  // Every register of every meter, in turn; false (with the reason) unless
  // each meter delivered all of them from one transaction of `telegrams`
  // requests that only that meter answered with data.
  bool PollLine(std::size_t telegrams) {
    for (std::size_t m = 0; m < drivers.size(); ++m) {
      IDeviceDriver* host = drivers[m].get();
      const auto device =
          static_cast<std::int32_t>(bus.bus().meter(m).config().meter.identification);
      const std::size_t sent = line.transmitted().size();
      const std::size_t readouts = bus.readouts().size();
      std::size_t delivered = 0;
      for (RegisterAddress address : addresses) {
        RegisterValue value{};
        delivered += static_cast<std::size_t>(host->ReadRegister(&device, &address, &value));
      }
      if (delivered != kPollRegisters) {
        failure = "meter " + std::to_string(m + 1) + ": " +
                  std::to_string(kPollRegisters - delivered) + " registers not delivered";
      } else if (line.transmitted().size() - sent != telegrams ||
                 bus.readouts().size() - readouts != 1 ||
                 bus.readouts().back().identification != static_cast<std::uint32_t>(device)) {
        failure =
            "meter " + std::to_string(m + 1) + ": the poll did not run exactly one transaction";
      }
      if (!failure.empty()) return false;
    }
    // The tests need the call log; a long benchmark run does not.
    clock.log().Clear();
    return true;
  }
};

// Virtual time of a lone meter's poll after its first, on a line of one.
double LoneMeterPollMicros(std::string* failure) {
  BusRig rig(1);
  if (!rig.failure.empty() || !rig.PollLine(3)) {
    *failure = rig.failure;
    return 0;
  }
  const posix::Micros start = rig.clock.Now();
  if (!rig.PollLine(2)) *failure = rig.failure;
  return static_cast<double>(rig.clock.Now() - start);
}

// Polls of the whole line after the first (which sends each object's global
// readout request too). Argument: the meters on the line.
void BM_BusPoll(benchmark::State& state) {
  const auto meters = static_cast<std::size_t>(state.range(0));
  std::string failure;
  const double loneMicros = LoneMeterPollMicros(&failure);
  BusRig rig(meters);
  if (!failure.empty() || !rig.failure.empty() || !rig.PollLine(3)) {
    state.SkipWithError((failure.empty() ? rig.failure : failure).c_str());
    return;
  }
  double virtualMicros = 0;
  const double busCpuStart = rig.busCpu.micros();
  const double cpuStart = ThreadCpuMicros();
  for (auto _ : state) {
    const posix::Micros start = rig.clock.Now();
    if (!rig.PollLine(2)) {
      state.SkipWithError(rig.failure.c_str());
      break;
    }
    const auto took = static_cast<double>(rig.clock.Now() - start);
    virtualMicros += took;
    state.SetIterationTime(took / 1e6);
  }
  const double meterPolls = static_cast<double>(state.iterations()) * static_cast<double>(meters);
  const double perMeterMs = virtualMicros / 1000 / meterPolls;
  const PollFloor floor = PollFloorFor(sim::kReadoutFrameSize, kBaud, false, false);
  state.counters["meters"] = static_cast<double>(meters);
  state.counters["virtual_ms_per_meter"] = perMeterMs;
  state.counters["lone_meter_ms"] = loneMicros / 1000;
  state.counters["per_meter_over_lone"] = perMeterMs / (loneMicros / 1000);
  state.counters["floor_ms"] = floor.floorMs;
  state.counters["cpu_us_per_meter"] = (ThreadCpuMicros() - cpuStart) / meterPolls;
  state.counters["bus_cpu_us_per_meter"] = (rig.busCpu.micros() - busCpuStart) / meterPolls;
  state.SetLabel(std::to_string(meters) + (meters == 1 ? " meter" : " meters") + " at 2400 baud");
  if (perMeterMs / (loneMicros / 1000) > kAllowedPerMeterRatio) {
    state.SkipWithError("a meter's poll on the shared line took more than 2 % over a lone meter's");
  }
}
BENCHMARK(BM_BusPoll)
    ->ArgName("meters")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv::bench
