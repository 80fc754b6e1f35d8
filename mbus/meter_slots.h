// The meter driver's per-register value slots. Decoding a reply telegram fills
// them; register reads take them, one delivery per decoded value (fresh flags).
//
// A value is delivered only while it is young: a slot filled by a
// transaction more than kSlotLifetimeMs ago counts as already handed, and
// its read runs a new transaction. A transaction that fails leaves other
// registers' reads to refill the slots, and a host that polls rarely (an
// hourly logger) would otherwise take a value of the previous poll for a new
// one. 30 s is well above a full read at 300 baud and below any practical
// polling interval. The fill times live beside the slots (SlotFillTimes), not
// in MeterSlots, whose layout is the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kv {

// Room in the arrays; the driver itself uses fewer registers (below).
inline constexpr std::size_t kValueSlotCount = 50;
inline constexpr std::size_t kDateSlotCount = 10;
inline constexpr std::size_t kDateTextSize = 36;

// Register numbers in use: "PARA"/"Unit" 0..23, "Time" 0..7.
inline constexpr std::size_t kValueRegisterCount = 24;
inline constexpr std::size_t kDateRegisterCount = 8;

// A float and an integer slot of the same number share one fresh flag. The
// member order is part of the meter driver's object layout.
struct MeterSlots {
  float floatValues[kValueSlotCount];
  std::int32_t intValues[kValueSlotCount];
  std::int32_t unitFactors[kValueSlotCount];
  std::int32_t freshFlags[kValueSlotCount];
  char dateTexts[kDateSlotCount][kDateTextSize];
  std::int32_t dateFreshFlags[kDateSlotCount];
  // The global readout request has not been sent yet.
  std::int32_t listPending;
};

static_assert(std::is_standard_layout_v<MeterSlots> && std::is_trivially_copyable_v<MeterSlots>);
static_assert(offsetof(MeterSlots, intValues) == 200);
static_assert(offsetof(MeterSlots, unitFactors) == 400);
static_assert(offsetof(MeterSlots, freshFlags) == 600);
static_assert(offsetof(MeterSlots, dateTexts) == 800);
static_assert(offsetof(MeterSlots, dateFreshFlags) == 1160);
static_assert(offsetof(MeterSlots, listPending) == 1200);
static_assert(sizeof(MeterSlots) == 1204);

inline constexpr std::uint32_t kSlotLifetimeMs = 30000;

// When each register's slot was last filled: GetTickCount of its transaction.
struct SlotFillTimes {
  std::uint32_t values[kValueRegisterCount];
  std::uint32_t dates[kDateRegisterCount];
};

// Whether a slot filled at `filledAt` may still be delivered at `now`; the
// unsigned difference survives a wrap of the tick counter.
constexpr bool IsYoung(std::uint32_t filledAt, std::uint32_t now) {
  return now - filledAt <= kSlotLifetimeMs;
}

// Every slot filled at `now`.
constexpr SlotFillTimes FilledAt(std::uint32_t now) {
  SlotFillTimes times{};
  for (std::uint32_t& t : times.values) t = now;
  for (std::uint32_t& t : times.dates) t = now;
  return times;
}

// The state of a new driver object: every value, factor, flag and text zero,
// the global readout request still due.
constexpr MeterSlots InitialMeterSlots() {
  MeterSlots slots{};
  slots.listPending = 1;
  return slots;
}

}  // namespace kv
