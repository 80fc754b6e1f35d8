// DecodeTelegram on arbitrary replies. Checks what must hold for any input:
// only a whole long frame that passes its checks decodes, and a refused
// reply changes nothing; bytes behind the frame change nothing; a fixed data
// header decodes for its own meter only; only the slots of the driver's registers
// change, each only together with its fresh flag; flags are 0 or 1; values,
// unit factors and date texts stay within what their records can encode;
// decoding is deterministic. Reads past the reply are caught by ASan, as
// libFuzzer hands over buffers of the input's exact size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "decode_input.h"
#include "fuzz_check.h"
#include "mbus/meter_slots.h"
#include "mbus/response_decoder.h"

namespace kv::fuzz {
namespace {

constexpr std::uint8_t kLongFrameStart = 0x68;
constexpr std::uint8_t kStop = 0x16;

// Slots whose every value is one no record decodes to, with every flag
// clear, so that any write shows.
MeterSlots SentinelSlots() {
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

// Where the telegram starts: the first 0x68 before the first zero byte.
std::size_t TelegramStart(std::span<const std::uint8_t> reply) {
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == kLongFrameStart) return i;
    if (reply[i] == 0) break;
  }
  return reply.size();
}

// The L field when a whole long frame (68 L L 68 ... CS 16) stands from
// `start` on, else -1.
int CompleteFrameLength(std::span<const std::uint8_t> reply, std::size_t start) {
  const std::size_t left = reply.size() - start;
  if (left < 4 || reply[start + 1] != reply[start + 2] || reply[start + 3] != kLongFrameStart) {
    return -1;
  }
  const std::size_t length = reply[start + 1];
  return left >= length + 6 ? static_cast<int>(length) : -1;
}

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// What DecodeTelegram must return: 1 only for a whole long frame from the
// telegram start on with the right checksum and stop byte.
int ExpectedResult(std::span<const std::uint8_t> reply) {
  const std::size_t start = TelegramStart(reply);
  if (start == reply.size()) return 0;
  const int length = CompleteFrameLength(reply, start);
  if (length < 0) return 0;
  const auto l = static_cast<std::size_t>(length);
  return Sum(reply.subspan(start + 4, l)) == reply[start + 4 + l] && reply[start + 5 + l] == kStop;
}

// One past the frame's stop byte, for a reply that decodes.
std::size_t FrameEnd(std::span<const std::uint8_t> reply) {
  const std::size_t start = TelegramStart(reply);
  return start + static_cast<std::size_t>(CompleteFrameLength(reply, start)) + 6;
}

// The identification number of the fixed data header (CI 72, its four bytes
// inside the data), least significant byte first; false if there is none.
bool HeaderIdentification(std::span<const std::uint8_t> reply, std::uint32_t& id) {
  const std::size_t start = TelegramStart(reply);
  const int length = CompleteFrameLength(reply, start);
  if (length < 7 || reply[start + 6] != 0x72) return false;
  id = 0;
  for (std::size_t i = 0; i < 4; ++i) id |= std::uint32_t{reply[start + 7 + i]} << (8 * i);
  return true;
}

void RepairFrame(std::span<std::uint8_t> reply) {
  const std::size_t start = TelegramStart(reply);
  if (start == reply.size()) return;
  const int length = CompleteFrameLength(reply, start);
  if (length < 0) return;
  const auto l = static_cast<std::size_t>(length);
  reply[start + 4 + l] = Sum(reply.subspan(start + 4, l));
  reply[start + 5 + l] = kStop;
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
    KV_FUZZ_CHECK(!std::isnan(value));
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
  if (options & kRepairFrame) RepairFrame(reply);

  static const MeterSlots kBefore = SentinelSlots();
  MeterSlots slots = kBefore;
  const int result = DecodeTelegram(reply, slots);
  KV_FUZZ_CHECK(result == ExpectedResult(reply));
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
  KV_FUZZ_CHECK(DecodeTelegram(reply.first(FrameEnd(reply)), frameOnly) == 1);
  KV_FUZZ_CHECK(SameBytes(&frameOnly, &slots, sizeof slots));

  // A fixed data header decodes for its own meter only.
  std::uint32_t id = 0;
  if (HeaderIdentification(reply, id)) {
    MeterSlots own = kBefore;
    KV_FUZZ_CHECK(DecodeTelegram(reply, own, id) == 1);
    KV_FUZZ_CHECK(SameBytes(&own, &slots, sizeof slots));
    MeterSlots other = kBefore;
    KV_FUZZ_CHECK(DecodeTelegram(reply, other, id ^ 0x1) == 0);
    KV_FUZZ_CHECK(SameBytes(&other, &kBefore, sizeof other));
  }
  return 0;
}
