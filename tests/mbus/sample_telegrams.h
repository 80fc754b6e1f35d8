// Reply telegrams of a sample heat meter for tests, seed corpora and
// benchmarks: the meter's full record set, the RSP_UD long frame that carries
// it, and what decoding each record puts into the driver's slots.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mbus/checksum.h"
#include "mbus/meter_slots.h"

namespace kv::test {

// The parts one after the other, as the bytes of a telegram are built.
inline std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const std::vector<std::uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 68 L L 68 C A CI data checksum 16 (EN 13757-2 long frame).
inline std::vector<std::uint8_t> LongFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci,
                                           std::span<const std::uint8_t> data) {
  const auto length = static_cast<std::uint8_t>(3 + data.size());
  // Sized at once: growing a seven-byte vector by a span trips a false
  // array-bounds warning of GCC 12 in optimised builds.
  std::vector<std::uint8_t> frame(data.size() + 9);
  const std::uint8_t head[] = {0x68, length, length, 0x68, c, a, ci};
  std::copy(std::begin(head), std::end(head), frame.begin());
  std::copy(data.begin(), data.end(), frame.begin() + 7);
  frame[data.size() + 7] = Checksum8(std::span<const std::uint8_t>(frame).subspan(4, data.size() + 3));
  frame[data.size() + 8] = 0x16;
  return frame;
}

// Fixed data header of the variable data structure: identification number
// 12345678, manufacturer "KVD", version 1, medium heat, access number 0x2A,
// status 0, signature 0.
inline constexpr std::array<std::uint8_t, 12> kSampleHeader = {
    0x78, 0x56, 0x34, 0x12, 0xC4, 0x2E, 0x01, 0x04, 0x2A, 0x00, 0x00, 0x00};

inline constexpr std::uint8_t kSampleBusAddress = 0x05;

// RSP_UD (C 08, CI 72) from the sample meter carrying `records` behind the
// fixed data header; with `identification`, the header names that meter
// (BCD, such as 0x87654321) instead.
inline std::vector<std::uint8_t> RspUd(std::span<const std::uint8_t> records,
                                       std::uint32_t identification = 0x12345678) {
  std::vector<std::uint8_t> data(kSampleHeader.begin(), kSampleHeader.end());
  for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(identification >> (8 * i));
  data.insert(data.end(), records.begin(), records.end());
  return LongFrame(0x08, kSampleBusAddress, 0x72, data);
}

// RSP_UD from the sample meter carrying `records` behind the short data
// header (CI 7A: the sample header's access number, status and signature).
inline std::vector<std::uint8_t> RspUdShortHeader(std::span<const std::uint8_t> records) {
  std::vector<std::uint8_t> data(kSampleHeader.begin() + 8, kSampleHeader.end());
  data.insert(data.end(), records.begin(), records.end());
  return LongFrame(0x08, kSampleBusAddress, 0x7A, data);
}

// RSP_UD from the sample meter carrying `records` with no data header (CI 78).
inline std::vector<std::uint8_t> RspUdNoHeader(std::span<const std::uint8_t> records) {
  return LongFrame(0x08, kSampleBusAddress, 0x78, records);
}

enum class SlotKind { kFloat, kInteger, kText };

// One data record of the sample meter and the slot it decodes into.
struct SampleRecord {
  std::vector<std::uint8_t> bytes;
  SlotKind kind;
  std::size_t slot;
  float floatValue = 0;
  std::int32_t intValue = 0;
  std::optional<std::int32_t> unitFactor;  // empty: the record leaves the factor alone
  std::string text;
};

inline SampleRecord FloatRecord(std::size_t slot, float value, std::int32_t unitFactor,
                                std::vector<std::uint8_t> bytes) {
  return {std::move(bytes), SlotKind::kFloat, slot, value, 0, unitFactor, {}};
}
inline SampleRecord IntegerRecord(std::size_t slot, std::int32_t value, std::optional<std::int32_t> unitFactor,
                                  std::vector<std::uint8_t> bytes) {
  return {std::move(bytes), SlotKind::kInteger, slot, 0, value, unitFactor, {}};
}
inline SampleRecord TextRecord(std::size_t slot, std::string text, std::vector<std::uint8_t> bytes) {
  return {std::move(bytes), SlotKind::kText, slot, 0, 0, std::nullopt, std::move(text)};
}

// The records the driver picks from a reply, in the order the meter sends
// them: 32 records, 196 bytes.
inline const std::vector<SampleRecord>& SampleRecords() {
  static const std::vector<SampleRecord> records = {
      IntegerRecord(0, 123456, 1, {0x0B, 0x79, 0x56, 0x34, 0x12}),
      FloatRecord(1, 123456792.0f, 1000, {0x0E, 0x06, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00}),  // 123456789 kWh
      FloatRecord(2, 1234500.0f, 1, {0x4E, 0x05, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00}),       // 12345 × 100 Wh
      FloatRecord(3, 123456784.0f, 1000, {0x0E, 0x14, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00}),  // 12345678 × 10 L
      FloatRecord(4, 100000.0f, 1000, {0x4E, 0x14, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}),
      FloatRecord(5, 12345.0f, 1000000, {0x8E, 0x40, 0x16, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00}),
      FloatRecord(6, 0x1.187ae0p+6f, 1, {0x02, 0x59, 0x64, 0x1B}),  // 7012 × 0.01f = 70.1199951
      FloatRecord(7, 0x1.6d5c28p+5f, 1, {0x02, 0x5D, 0xD7, 0x11}),  // 4567 × 0.01f = 45.6699982
      FloatRecord(8, 0x1.873332p+4f, 1, {0x02, 0x61, 0x8D, 0x09}),  // 2445 × 0.01f = 24.4499989
      FloatRecord(9, 1.25f, 1000, {0x0B, 0x3C, 0x25, 0x01, 0x00}),   // 125 × 0.01 m³/h
      FloatRecord(10, 1250.0f, 1, {0x0C, 0x2B, 0x50, 0x12, 0x00, 0x00}),
      TextRecord(0, "23-12-31", {0x82, 0x04, 0x6C, 0xFF, 0x2C}),
      FloatRecord(11, 12340.0f, 1000, {0x8C, 0x04, 0x07, 0x34, 0x12, 0x00, 0x00}),
      FloatRecord(12, 345678.0f, 1000, {0xCC, 0x04, 0x06, 0x78, 0x56, 0x34, 0x00}),
      FloatRecord(13, 10000.0f, 1000, {0x8C, 0x04, 0x14, 0x00, 0x10, 0x00, 0x00}),
      FloatRecord(14, 999900.0f, 1000, {0xCC, 0x04, 0x15, 0x99, 0x99, 0x00, 0x00}),
      FloatRecord(15, 123.0f, 1000000, {0x8C, 0x05, 0x16, 0x23, 0x01, 0x00, 0x00}),
      FloatRecord(16, 1200.0f, 1, {0x4B, 0x2B, 0x00, 0x12, 0x00}),
      TextRecord(1, "23-12-31 12:30", {0x44, 0x6D, 0x1E, 0x0C, 0xFF, 0x2C}),
      FloatRecord(17, 2500.0f, 1, {0x8B, 0x01, 0x2B, 0x00, 0x25, 0x00}),
      TextRecord(2, "24-01-01 13:00", {0x84, 0x01, 0x6D, 0x00, 0x8D, 0x01, 0x31}),  // summer time
      FloatRecord(18, 1250.0f, 1000, {0x9B, 0x01, 0x2E, 0x50, 0x12, 0x00}),
      TextRecord(3, "23-11-15 14:45", {0x94, 0x01, 0x6D, 0x2D, 0x0E, 0xEF, 0x2B}),
      TextRecord(4, "09-12-31 23:59", {0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}),
      IntegerRecord(19, 13456, std::nullopt, {0x0B, 0x26, 0x56, 0x34, 0x01}),
      IntegerRecord(20, kSampleBusAddress, std::nullopt, {0x01, 0x7A, kSampleBusAddress}),
      IntegerRecord(21, 0, std::nullopt, {0x0B, 0xFD, 0x17, 0x00, 0x00, 0x00}),
      IntegerRecord(22, 13400, std::nullopt, {0x8B, 0x0C, 0x26, 0x00, 0x34, 0x01}),
      TextRecord(5, "23-12-01 00:00", {0x84, 0x0C, 0x6D, 0x00, 0x00, 0xE1, 0x2C}),
      TextRecord(6, "23-12-01", {0x82, 0x08, 0x6C, 0xE1, 0x2C}),
      TextRecord(7, "23-11-30", {0xC2, 0x08, 0x6C, 0xFE, 0x2B}),
      IntegerRecord(23, 1, std::nullopt, {0x0C, 0xFD, 0x1B, 0x01, 0x00, 0x00, 0x00}),
  };
  return records;
}

inline std::vector<std::uint8_t> SampleRecordBytes() {
  std::vector<std::uint8_t> bytes;
  for (const SampleRecord& record : SampleRecords()) {
    bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
  }
  return bytes;
}

// The sample meter's 217-byte reply to REQ_UD2.
inline std::vector<std::uint8_t> SampleReply() { return RspUd(SampleRecordBytes()); }

// Puts into `slots` what decoding `record` stores there.
inline void ApplyRecord(const SampleRecord& record, MeterSlots& slots) {
  const std::size_t n = record.slot;
  switch (record.kind) {
    case SlotKind::kFloat:
      slots.floatValues[n] = record.floatValue;
      slots.freshFlags[n] = 1;
      break;
    case SlotKind::kInteger:
      slots.intValues[n] = record.intValue;
      slots.freshFlags[n] = 1;
      break;
    case SlotKind::kText:
      std::memcpy(slots.dateTexts[n], record.text.c_str(), record.text.size() + 1);
      slots.dateFreshFlags[n] = 1;
      break;
  }
  if (record.unitFactor) slots.unitFactors[n] = *record.unitFactor;
}

// Puts into `slots` what decoding the sample records that end within the
// first `byteCount` record bytes stores there.
inline void SampleRecordsWithin(std::size_t byteCount, MeterSlots& slots) {
  std::size_t end = 0;
  for (const SampleRecord& record : SampleRecords()) {
    end += record.bytes.size();
    if (end > byteCount) break;
    ApplyRecord(record, slots);
  }
}

// The slots of a new driver object after decoding SampleReply().
inline MeterSlots SampleReplySlots() {
  MeterSlots slots = InitialMeterSlots();
  for (const SampleRecord& record : SampleRecords()) ApplyRecord(record, slots);
  return slots;
}

}  // namespace kv::test
