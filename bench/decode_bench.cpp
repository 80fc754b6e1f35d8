// Decoding a reply telegram into the meter driver's slots, and the two
// conversions it is built on (BCD to binary, date texts), each timed against
// the C library formatting they must agree with.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "call_counters.h"
#include "literal_formatting.h"
#include "mbus/bcd.h"
#include "mbus/date_format.h"
#include "mbus/response_decoder.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/meter_readout.h"

namespace kv::bench {
namespace {

// What a general-purpose M-Bus library needs on this machine to parse the
// full reply and turn its records into numbers and units.
constexpr double kGeneralLibraryNs = 8000;

std::size_t FreshSlots(const MeterSlots& slots) {
  std::size_t fresh = 0;
  for (std::int32_t flag : slots.freshFlags) fresh += flag != 0;
  for (std::int32_t flag : slots.dateFreshFlags) fresh += flag != 0;
  return fresh;
}

// The simulated meter's first readout: all 32 records the driver reads.
std::vector<std::uint8_t> FullReply() { return sim::BuildReadout(sim::MeterIdentity{}, 0).frame; }

// The same RSP_UD cut to its first nine records (identification, energies,
// volumes, temperatures: 58 bytes behind the 12-byte header). The rows
// after them search the rest of the frame and find nothing.
std::vector<std::uint8_t> ShortReply() {
  constexpr std::size_t kControlInfoAt = 6;
  constexpr std::size_t kHeaderAndNineRecords = 12 + 58;
  const std::vector<std::uint8_t> full = FullReply();
  const std::span<const std::uint8_t> data(full.data() + kControlInfoAt + 1, kHeaderAndNineRecords);
  return sim::EncodeFrame(sim::MakeLongFrame(full[4], full[5], full[kControlInfoAt], data));
}

// Decodes the reply again and again into the same slots; returns the wall
// time per decode in nanoseconds.
double DecodeReply(benchmark::State& state, const std::vector<std::uint8_t>& reply,
                   std::size_t expectedFresh) {
  MeterSlots slots = InitialMeterSlots();
  if (DecodeTelegram(reply, slots) != 1 || FreshSlots(slots) != expectedFresh) {
    state.SkipWithError("the reply does not decode into the expected slots");
    return 0;
  }
  const std::span<const std::uint8_t> bytes(reply);
  int decoded = 0;
  AllocationProbe allocations;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes.data());
    decoded += DecodeTelegram(bytes, slots);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  allocations.Report(state);
  if (decoded != static_cast<int>(state.iterations())) state.SkipWithError("a decode failed");
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  return took.count() / static_cast<double>(state.iterations());
}

void BM_DecodeTelegram_FullReply(benchmark::State& state) {
  const double ns = DecodeReply(state, FullReply(), 32);
  if (ns > 0) ReportSpeedUp(state, ns, kGeneralLibraryNs);
  state.SetLabel("target < 400 ns; general-purpose library ~8 us");
}
BENCHMARK(BM_DecodeTelegram_FullReply)->Unit(benchmark::kNanosecond);

void BM_DecodeTelegram_ShortReply(benchmark::State& state) {
  DecodeReply(state, ShortReply(), 9);
}
BENCHMARK(BM_DecodeTelegram_ShortReply)->Unit(benchmark::kNanosecond);

// 6-digit BCD fields as records carry them: mostly valid, one in eight with
// a digit above 9 somewhere (an invalid or signed field). Fixed seed.
std::array<std::uint32_t, 4096> BcdSamples() {
  std::array<std::uint32_t, 4096> samples{};
  std::uint32_t seed = 12345;
  for (std::uint32_t& sample : samples) {
    std::uint32_t value = 0;
    for (int digit = 0; digit < 6; ++digit) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t nibble = (seed >> 24) % 10;
      value |= nibble << (4 * digit);
    }
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 29) == 0) value |= 0xAu << (4 * ((seed >> 20) % 6));
    sample = value;
  }
  return samples;
}

template <bool (*Convert)(std::uint32_t, std::int32_t&)>
void BcdConversion(benchmark::State& state) {
  const auto samples = BcdSamples();
  // Both ways must agree on every sample, or the timing compares nothing.
  for (std::uint32_t value : samples) {
    std::int32_t a = -1;
    std::int32_t b = -1;
    if (BcdToBinary(value, a) != BcdToBinaryByFormatting(value, b) || a != b) {
      state.SkipWithError("BcdToBinary disagrees with printf/scanf");
      return;
    }
  }
  std::size_t i = 0;
  std::int32_t result = 0;
  AllocationProbe allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Convert(samples[i], result));
    benchmark::DoNotOptimize(result);
    i = (i + 1) % samples.size();
  }
  allocations.Report(state);
}

void BM_BcdToBinary(benchmark::State& state) { BcdConversion<BcdToBinary>(state); }
BENCHMARK(BM_BcdToBinary)->Unit(benchmark::kNanosecond);

void BM_BcdToBinary_ByPrintfScanf(benchmark::State& state) {
  BcdConversion<BcdToBinaryByFormatting>(state);
}
BENCHMARK(BM_BcdToBinary_ByPrintfScanf)->Unit(benchmark::kNanosecond);

// Date and date-time values: every byte pattern of a fixed pseudo-random
// sequence, three-digit years and flagged hours among them.
std::array<std::array<std::uint8_t, 4>, 1024> DateSamples() {
  std::array<std::array<std::uint8_t, 4>, 1024> samples{};
  std::uint32_t seed = 987654321;
  for (auto& sample : samples) {
    for (std::uint8_t& byte : sample) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  return samples;
}

void FormatDates(benchmark::State& state, bool byFormatting) {
  const auto samples = DateSamples();
  const bool withTime = state.range(0) != 0;
  const DateKind kind = withTime ? DateKind::kDateTime : DateKind::kDate;
  for (const auto& sample : samples) {
    char a[kDateTextSize] = {};
    char b[kDateTextSize] = {};
    FormatDate(sample, kind, a);
    FormatDateByFormatting(sample.data(), withTime, b);
    if (std::memcmp(a, b, sizeof a) != 0) {
      state.SkipWithError("FormatDate disagrees with snprintf");
      return;
    }
  }
  char text[kDateTextSize] = {};
  std::size_t i = 0;
  AllocationProbe allocations;
  for (auto _ : state) {
    if (byFormatting) {
      FormatDateByFormatting(samples[i].data(), withTime, text);
    } else {
      FormatDate(samples[i], kind, text);
    }
    benchmark::DoNotOptimize(text);
    benchmark::ClobberMemory();
    i = (i + 1) % samples.size();
  }
  allocations.Report(state);
  state.SetLabel(withTime ? "date and time (type F)" : "date (type G)");
}

void BM_FormatDate(benchmark::State& state) { FormatDates(state, false); }
BENCHMARK(BM_FormatDate)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_FormatDate_BySnprintf(benchmark::State& state) { FormatDates(state, true); }
BENCHMARK(BM_FormatDate_BySnprintf)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace kv::bench
