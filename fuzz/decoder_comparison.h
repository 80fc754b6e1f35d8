// The driver's DecodeTelegram against the plain reference decoder: both run
// on one reply from the same slots, and every difference in their answer or
// in any byte of the slots is named. Shared by the decode fuzz target and the
// decoder tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "mbus/meter_slots.h"
#include "mbus/response_decoder.h"
#include "reference_telegram_decoder.h"
#include "tests/mbus/slot_differences.h"

namespace kv::fuzz {

// Slots whose every value is one no record decodes to, with every flag clear
// and every text byte set, so that any write shows.
inline MeterSlots SentinelSlots() {
  MeterSlots slots = InitialMeterSlots();
  for (std::size_t n = 0; n < kValueSlotCount; ++n) {
    slots.floatValues[n] = -7777.25f - static_cast<float>(n);
    slots.intValues[n] = static_cast<std::int32_t>(0x5A5A0000 + n);
    slots.unitFactors[n] = static_cast<std::int32_t>(0x3C3C0000 + n);
  }
  for (auto& text : slots.dateTexts) {
    std::memset(text, 'Z', kDateTextSize - 1);
    text[kDateTextSize - 1] = '\0';
  }
  return slots;
}

// Empty when both decoders give the same answer and leave the same bytes in
// the slots; otherwise what differs, the reference's side as the expected.
inline std::string DecoderDifferences(std::span<const std::uint8_t> reply, const MeterSlots& before,
                                      std::optional<std::uint32_t> selected) {
  MeterSlots fast = before;
  MeterSlots plain = before;
  const int fastResult = DecodeTelegram(reply, fast, selected);
  const int plainResult = reference::DecodeTelegram(reply, plain, selected);
  if (fastResult == plainResult && std::memcmp(&fast, &plain, sizeof fast) == 0) return {};

  std::string differences;
  if (fastResult != plainResult) {
    differences = "result " + std::to_string(fastResult) + ", expected " + std::to_string(plainResult) + "\n";
  }
  return differences + test::SlotDifferences(fast, plain);
}

}  // namespace kv::fuzz
