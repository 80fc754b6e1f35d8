// DecodeTelegram on arbitrary replies. Each reply is decoded by the driver
// and by the plain reference decoder (reference_telegram_decoder.h), without
// a selected meter, for the meter its fixed data header names and for
// another one: the answers and every byte of the slots must be the same.
// Beyond that, checks what must hold for any input: only a whole long frame
// that passes its checks decodes, and a refused reply changes nothing; bytes
// behind the frame change nothing; a fixed data header decodes for its own
// meter only; only the slots of the driver's registers change, each only
// together with its fresh flag; flags are 0 or 1; values, unit factors and
// date texts stay within what their records can encode; decoding is
// deterministic. Reads past the reply are caught by ASan, as libFuzzer hands
// over buffers of the input's exact size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "decode_input.h"
#include "decoder_comparison.h"
#include "fuzz_check.h"
#include "mbus/meter_slots.h"
#include "mbus/response_decoder.h"
#include "reference_telegram_decoder.h"

namespace kv::fuzz {
namespace {

// The identification number of the sample meter, selected when the frame
// carries no fixed data header.
constexpr std::uint32_t kSampleMeter = 0x12345678;

// The driver's decoder and the reference agree on the answer and on every
// byte of the slots.
void CheckAgainstReference(std::span<const std::uint8_t> reply, const MeterSlots& before,
                           std::optional<std::uint32_t> selected) {
  const std::string differences = DecoderDifferences(reply, before, selected);
  if (differences.empty()) return;
  if (selected) {
    std::fprintf(stderr, "decoder and reference differ, meter %08X selected:\n%s", static_cast<unsigned>(*selected),
                 differences.c_str());
  } else {
    std::fprintf(stderr, "decoder and reference differ, no meter selected:\n%s", differences.c_str());
  }
  KV_FUZZ_CHECK(differences.empty());
}

bool SameBytes(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

bool IsValueRegister(std::size_t n) { return n < kValueRegisterCount; }
bool IsFloatRegister(std::size_t n) { return n >= 1 && n <= 18; }
bool IsTemperature(std::size_t n) { return n >= 6 && n <= 8; }
bool IsDateOnly(std::size_t n) { return n == 0 || n == 6 || n == 7; }

void CheckValueSlot(const MeterSlots& before, const MeterSlots& after, std::size_t n) {
  const std::int32_t flag = after.freshFlags[n];
  KV_FUZZ_CHECK(flag == 0 || flag == 1);
  if (flag == 0 || !IsValueRegister(n)) {
    // Not decoded: nothing of the slot may have changed.
    KV_FUZZ_CHECK(flag == 0);
    KV_FUZZ_CHECK(SameBytes(&before.floatValues[n], &after.floatValues[n], sizeof(float)));
    KV_FUZZ_CHECK(before.intValues[n] == after.intValues[n]);
    KV_FUZZ_CHECK(before.unitFactors[n] == after.unitFactors[n]);
    return;
  }
  if (IsFloatRegister(n)) {
    KV_FUZZ_CHECK(before.intValues[n] == after.intValues[n]);
    const float value = after.floatValues[n];
    KV_FUZZ_CHECK(std::isfinite(value));  // a value scaled past a float is not stored
    const std::int32_t unit = after.unitFactors[n];
    if (IsTemperature(n)) {
      // A signed 16-bit count of 0.01 degrees.
      KV_FUZZ_CHECK(unit == 1);
      KV_FUZZ_CHECK(std::fabs(value) <= 327.69f);
    } else {
      KV_FUZZ_CHECK(unit == 1 || unit == 1000 || unit == 1000000);
    }
    return;
  }
  // Integer registers: the identification (with unit factor 1), operating
  // times, bus address, error flags, digital input.
  KV_FUZZ_CHECK(SameBytes(&before.floatValues[n], &after.floatValues[n], sizeof(float)));
  const std::int32_t value = after.intValues[n];
  switch (n) {
    case 0:
      KV_FUZZ_CHECK(after.unitFactors[n] == 1);
      KV_FUZZ_CHECK(value >= -99999 && value <= 999999);
      return;
    case 20:
      KV_FUZZ_CHECK(value >= 0 && value <= 255);
      break;
    case 23:
      KV_FUZZ_CHECK(value >= -9999999 && value <= 99999999);
      break;
    default:
      KV_FUZZ_CHECK(value >= -99999 && value <= 999999);
      break;
  }
  KV_FUZZ_CHECK(before.unitFactors[n] == after.unitFactors[n]);
}

void CheckDateSlot(const MeterSlots& before, const MeterSlots& after, std::size_t n) {
  const std::int32_t flag = after.dateFreshFlags[n];
  KV_FUZZ_CHECK(flag == 0 || flag == 1);
  if (flag == 0 || n >= kDateRegisterCount) {
    KV_FUZZ_CHECK(flag == 0);
    KV_FUZZ_CHECK(SameBytes(before.dateTexts[n], after.dateTexts[n], kDateTextSize));
    return;
  }
  // "yy-mm-dd" or "yy-mm-dd hh:mm"; a year of three digits takes the place
  // of the first "-", so the length is the same.
  const char* text = after.dateTexts[n];
  const std::size_t length = strnlen(text, kDateTextSize);
  KV_FUZZ_CHECK(length == (IsDateOnly(n) ? 8u : 14u));
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    KV_FUZZ_CHECK((c >= '0' && c <= '9') || c == '-' || c == ' ' || c == ':');
  }
  KV_FUZZ_CHECK(text[6] >= '0' && text[6] <= '3');  // the day, below 32
  // Behind the terminator the slot keeps what it held.
  KV_FUZZ_CHECK(SameBytes(text + length + 1, before.dateTexts[n] + length + 1,
                          kDateTextSize - length - 1));
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  using namespace kv::fuzz;
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  // The reply in a block of its exact size, so that ASan sees any read past it.
  const std::size_t replySize = size - 1;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[replySize == 0 ? 1 : replySize]);
  if (replySize > 0) std::memcpy(block.get(), data + 1, replySize);
  const std::span<std::uint8_t> reply(block.get(), replySize);
  if (options & kRepairFrame) reference::SetChecksumAndStopByte(reply);

  static const MeterSlots kBefore = SentinelSlots();
  const reference::LongFrame frame = reference::FindLongFrame(reply);
  const std::uint32_t named = frame.identification.value_or(kSampleMeter);
  const std::uint32_t other = named ^ OtherMeterBit(options);
  CheckAgainstReference(reply, kBefore, std::nullopt);
  CheckAgainstReference(reply, kBefore, named);
  CheckAgainstReference(reply, kBefore, other);

  MeterSlots slots = kBefore;
  const int result = DecodeTelegram(reply, slots);
  KV_FUZZ_CHECK(result == (frame.decodable ? 1 : 0));
  if (result == 0) {
    KV_FUZZ_CHECK(SameBytes(&slots, &kBefore, sizeof slots));
    return 0;
  }
  KV_FUZZ_CHECK(slots.listPending == kBefore.listPending);
  for (std::size_t n = 0; n < kValueSlotCount; ++n) CheckValueSlot(kBefore, slots, n);
  for (std::size_t n = 0; n < kDateSlotCount; ++n) CheckDateSlot(kBefore, slots, n);

  MeterSlots again = kBefore;
  KV_FUZZ_CHECK(DecodeTelegram(reply, again) == result);
  KV_FUZZ_CHECK(SameBytes(&again, &slots, sizeof slots));

  // Bytes behind the frame play no part: the frame alone decodes the same.
  MeterSlots frameOnly = kBefore;
  KV_FUZZ_CHECK(DecodeTelegram(reply.first(frame.End()), frameOnly) == 1);
  KV_FUZZ_CHECK(SameBytes(&frameOnly, &slots, sizeof slots));

  // A fixed data header decodes for its own meter only.
  if (frame.identification) {
    MeterSlots own = kBefore;
    KV_FUZZ_CHECK(DecodeTelegram(reply, own, named) == 1);
    KV_FUZZ_CHECK(SameBytes(&own, &slots, sizeof slots));
    MeterSlots another = kBefore;
    KV_FUZZ_CHECK(DecodeTelegram(reply, another, other) == 0);
    KV_FUZZ_CHECK(SameBytes(&another, &kBefore, sizeof another));
  }
  return 0;
}
