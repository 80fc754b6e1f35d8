// Register reads answered from the meter driver's slots, called the way a
// host calls them: through slot 8 of the IDeviceDriver function table.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "call_counters.h"
#include "driver/device_driver_interface.h"
#include "meter/mbus_driver.h"
#include "mbus/response_decoder.h"
#include "tests/support/standalone_meter_driver.h"
#include "tools/simulator/meter_readout.h"

namespace kv::bench {
namespace {

using ReadSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, const std::int32_t*, RegisterAddress*,
                                                  RegisterValue*);

constexpr std::int32_t kDevice = 12345678;

ReadSlot ReadRegisterSlot(IDeviceDriver* object) {
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<ReadSlot>(table[kSlotReadRegister]);
}

// The driver holding the simulated meter's decoded reply, as after a poll's
// first read, and the addresses of one group as the host parsed them.
struct HitSetup {
  // Without a port a read that misses the cache fails at once, so every
  // timed read must be a hit.
  test::StandaloneMeterDriver driver{test::MeterDriverPort::kNone};
  std::array<RegisterAddress, kValueRegisterCount> addresses{};
  std::size_t count = 0;
  bool parsed = true;

  HitSetup(const char* group, std::size_t registers, bool typeByRegister, std::int16_t type) {
    const std::vector<std::uint8_t> reply = sim::BuildReadout(sim::MeterIdentity{}, 0).frame;
    parsed = DecodeTelegram(reply, driver.slotsToSet()) == 1;
    driver.slotsDeviceToSet() = kDevice;
    driver.slotsFilledAtToSet() = FilledAt(GetTickCount());  // as the transaction stamps them
    for (std::size_t n = 0; n < registers; ++n) {
      RegisterAddress& a = addresses[count++];
      // PARA 1 to 18 are floats, the others integers.
      const bool isFloat = n >= 1 && n <= 18;
      a.dataType = typeByRegister ? static_cast<std::int16_t>(isFloat ? kTypeFloat : kTypeInt32) : type;
      parsed &= driver.ParseRegisterAddress((group + std::to_string(n)).c_str(), &a) == 1;
    }
  }
};

enum class Freshen { kNothing, kValueFlag, kDateFlag };

// Reads the registers of one group in turn, as a host's poll does. Before
// each read the slot's fresh flag is set again where the group needs it for
// a hit; that store is part of the time reported.
void ReadHits(benchmark::State& state, HitSetup& setup, Freshen freshen) {
  if (!setup.parsed) {
    state.SkipWithError("an address text was refused");
    return;
  }
  IDeviceDriver* object = &setup.driver;
  const ReadSlot read = ReadRegisterSlot(object);
  MeterSlots& slots = setup.driver.slotsToSet();
  const std::int32_t device = kDevice;
  RegisterValue value{};
  std::size_t i = 0;
  std::int64_t delivered = 0;
  AllocationProbe allocations;
  for (auto _ : state) {
    RegisterAddress& address = setup.addresses[i];
    if (freshen == Freshen::kValueFlag) slots.freshFlags[address.number] = 1;
    if (freshen == Freshen::kDateFlag) slots.dateFreshFlags[address.number] = 1;
    benchmark::DoNotOptimize(object);
    delivered += read(object, &device, &address, &value);
    benchmark::DoNotOptimize(value);
    if (++i == setup.count) i = 0;
  }
  allocations.Report(state);
  if (delivered != state.iterations()) state.SkipWithError("a read missed the cache");
  state.SetLabel("target < 20 ns");
}

void BM_ReadRegisterHit_Unit(benchmark::State& state) {
  // "Unit" registers are always answered from the slots.
  HitSetup setup("Unit", kValueRegisterCount, false, kTypeInt16);
  ReadHits(state, setup, Freshen::kNothing);
}
BENCHMARK(BM_ReadRegisterHit_Unit)->Unit(benchmark::kNanosecond);

void BM_ReadRegisterHit_ParaFreshFlag(benchmark::State& state) {
  HitSetup setup("PARA", kValueRegisterCount, true, 0);
  ReadHits(state, setup, Freshen::kValueFlag);
}
BENCHMARK(BM_ReadRegisterHit_ParaFreshFlag)->Unit(benchmark::kNanosecond);

void BM_ReadRegisterHit_TimeFreshFlag(benchmark::State& state) {
  HitSetup setup("Time", kDateRegisterCount, false, kTypeText);
  ReadHits(state, setup, Freshen::kDateFlag);
}
BENCHMARK(BM_ReadRegisterHit_TimeFreshFlag)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace kv::bench
