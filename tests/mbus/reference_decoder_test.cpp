// The driver's DecodeTelegram against the plain reference decoder that the
// decode fuzz target compares it with (fuzz/reference_telegram_decoder.h),
// so that every test run compares the two, not only a fuzzing session: on
// the sample meter's telegrams and every single-byte change, drop and cut of
// them, and on generated replies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/decoder_comparison.h"
#include "fuzz/reference_telegram_decoder.h"
#include "mbus/meter_slots.h"
#include "mbus/response_decoder.h"
#include "mbus/sample_telegrams.h"
#include "mbus/slot_differences.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSampleMeter = 0x12345678;

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// The selections each reply is decoded with: none, the meter its header
// names (or the sample meter), and meters one bit away from that one.
std::vector<std::optional<std::uint32_t>> Selections(const Bytes& reply) {
  const std::uint32_t named = fuzz::reference::FindLongFrame(reply).identification.value_or(kSampleMeter);
  return {std::nullopt, named, named ^ 0x00000001, named ^ 0x80000000, named ^ 0x00010000};
}

std::string SelectionText(const std::optional<std::uint32_t>& selected) {
  if (!selected) return "no meter selected";
  char text[32];
  std::snprintf(text, sizeof text, "meter %08X selected", static_cast<unsigned>(*selected));
  return text;
}

// Compares the two decoders on `reply` from a new driver's slots and from
// slots where any write shows; true when they agreed everywhere.
bool ExpectSameDecoding(const Bytes& reply, const std::string& what) {
  static const MeterSlots kInitial = InitialMeterSlots();
  static const MeterSlots kSentinel = fuzz::SentinelSlots();
  for (const std::optional<std::uint32_t>& selected : Selections(reply)) {
    for (const MeterSlots* before : {&kInitial, &kSentinel}) {
      const std::string differences = fuzz::DecoderDifferences(reply, *before, selected);
      if (!differences.empty()) {
        ADD_FAILURE() << what << ", " << SelectionText(selected)
                      << (before == &kSentinel ? ", from sentinel slots" : ", from new slots") << "\nreply "
                      << HexBytes(reply) << "\n"
                      << differences;
        return false;
      }
    }
  }
  return true;
}

TEST(ReferenceDecoder, DecodesTheSampleTelegramsAsTheDecoderTestsExpect) {
  // The oracle itself against the hand-worked slots of the sample meter, so
  // that agreement with the decoder is not agreement on one mistake.
  MeterSlots slots = InitialMeterSlots();
  EXPECT_EQ(fuzz::reference::DecodeTelegram(test::SampleReply(), slots, kSampleMeter), 1);
  EXPECT_EQ(test::SlotDifferences(slots, test::SampleReplySlots()), "");

  const Bytes records = test::SampleRecordBytes();
  for (std::size_t count = 0; count <= records.size(); ++count) {
    SCOPED_TRACE(testing::Message() << "first " << count << " record bytes");
    MeterSlots prefix = InitialMeterSlots();
    MeterSlots expected = prefix;
    test::SampleRecordsWithin(count, expected);
    EXPECT_EQ(fuzz::reference::DecodeTelegram(test::RspUd(std::span(records).first(count)), prefix), 1);
    EXPECT_EQ(test::SlotDifferences(prefix, expected), "");
  }

  for (const Bytes& layout : {test::RspUdShortHeader(records), test::RspUdNoHeader(records)}) {
    MeterSlots other = InitialMeterSlots();
    EXPECT_EQ(fuzz::reference::DecodeTelegram(layout, other, kSampleMeter), 1);
    EXPECT_EQ(test::SlotDifferences(other, test::SampleReplySlots()), "");
  }

  Bytes damaged = test::SampleReply();
  damaged[100] ^= 0x01;
  MeterSlots refused = InitialMeterSlots();
  EXPECT_EQ(fuzz::reference::DecodeTelegram(damaged, refused), 0);
  // A master's SND_UD, and a reply of the fixed data structure.
  EXPECT_EQ(fuzz::reference::DecodeTelegram(test::LongFrame(0x53, 0x05, 0x51, records), refused), 0);
  EXPECT_EQ(fuzz::reference::DecodeTelegram(test::LongFrame(0x08, 0x05, 0x73, records), refused), 0);
  EXPECT_EQ(fuzz::reference::DecodeTelegram(test::SampleReply(), refused, 0x87654321), 0);
  EXPECT_EQ(test::SlotDifferences(refused, InitialMeterSlots()), "");
}

TEST(DecoderAgainstReference, ScaledValuesAreDoubleProductsStoredAsFloat) {
  // Values whose product with 10^k lies so close to half a float step that
  // rounding it to double first decides the float: rounded in the x87's
  // extended precision, or exactly, 7644564250 × 10^-3 gives 7644564.5,
  // 6108906600 × 10^-2 gives 61089068 and 3151761440 × 10^-1 gives 315176160.
  const Bytes reply = test::RspUd(Bytes{0x0E, 0x00, 0x50, 0x42, 0x56, 0x44, 0x76, 0x00,    // energy, Wh × 10^-3
                                        0x4E, 0x02, 0x40, 0x14, 0x76, 0x51, 0x31, 0x00,    // energy, Wh × 10^-1
                                        0x0E, 0x0E, 0x00, 0x66, 0x90, 0x08, 0x61, 0x00});  // volume, mL × 10^-2
  MeterSlots expected = InitialMeterSlots();
  const std::pair<std::size_t, float> values[] = {{1, 7644564.0f}, {2, 315176128.0f}, {3, 61089064.0f}};
  for (const auto& [n, value] : values) {
    expected.floatValues[n] = value;
    expected.unitFactors[n] = 1;
    expected.freshFlags[n] = 1;
  }
  MeterSlots fast = InitialMeterSlots();
  MeterSlots plain = InitialMeterSlots();
  EXPECT_EQ(DecodeTelegram(reply, fast), 1);
  EXPECT_EQ(fuzz::reference::DecodeTelegram(reply, plain), 1);
  EXPECT_EQ(test::SlotDifferences(fast, expected), "");
  EXPECT_EQ(test::SlotDifferences(plain, expected), "");
  ExpectSameDecoding(reply, "values on the edge of a float step");
}

TEST(DecoderAgainstReference, SampleTelegramsAndTheirRecordsAlone) {
  ExpectSameDecoding(test::SampleReply(), "sample reply");
  const Bytes records = test::SampleRecordBytes();
  for (std::size_t count = 0; count <= records.size(); ++count) {
    ExpectSameDecoding(test::RspUd(std::span(records).first(count)), "first " + std::to_string(count) + " records");
  }
  for (const test::SampleRecord& record : test::SampleRecords()) {
    ExpectSameDecoding(test::RspUd(record.bytes), "record " + HexBytes(record.bytes) + " alone");
  }
  ExpectSameDecoding(test::RspUdNoHeader(records), "sample records behind CI 78");
  ExpectSameDecoding(test::RspUdShortHeader(records), "sample records behind CI 7A");
  ExpectSameDecoding(test::LongFrame(0x53, 0x05, 0x51, records), "sample records in a SND_UD");
  // Frames too short for a whole header: whether they name a meter depends
  // on the identification number's four bytes being inside the data.
  const Bytes header(test::kSampleHeader.begin(), test::kSampleHeader.end());
  for (std::size_t count = 0; count <= header.size(); ++count) {
    ExpectSameDecoding(test::LongFrame(0x08, 0x05, 0x72, std::span(header).first(count)),
                       "header cut to " + std::to_string(count) + " bytes");
  }
  for (std::size_t count = 0; count <= 4; ++count) {
    ExpectSameDecoding(test::LongFrame(0x08, 0x05, 0x7A, std::span(header).subspan(8, count)),
                       "short header cut to " + std::to_string(count) + " bytes");
  }
  // L of 0 to 2: no room for C, A and CI.
  ExpectSameDecoding({0x68, 0x00, 0x00, 0x68, 0x00, 0x16}, "L 0");
  ExpectSameDecoding({0x68, 0x01, 0x01, 0x68, 0x08, 0x08, 0x16}, "L 1");
  ExpectSameDecoding({0x68, 0x02, 0x02, 0x68, 0x08, 0x05, 0x0D, 0x16}, "L 2");
}

TEST(DecoderAgainstReference, EverySingleByteChangeDropAndCutOfTheSampleReply) {
  const Bytes sample = test::SampleReply();
  // Values that open records, end windows, sign or spoil BCD digits, start a
  // frame, stop one, and two single-bit changes of the byte.
  const std::uint8_t replacements[] = {0x00, 0x0B, 0x0E, 0x68, 0x16, 0xF0, 0x0F, 0xAA, 0xFF};
  for (std::size_t at = 0; at < sample.size(); ++at) {
    const std::string where = " at " + std::to_string(at);
    Bytes dropped = sample;
    dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(at));
    if (!ExpectSameDecoding(dropped, "byte dropped" + where)) return;
    if (!ExpectSameDecoding(Bytes(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(at)),
                            "cut" + where)) {
      return;
    }

    std::vector<std::uint8_t> values(std::begin(replacements), std::end(replacements));
    values.push_back(static_cast<std::uint8_t>(sample[at] ^ 0x01));
    values.push_back(static_cast<std::uint8_t>(sample[at] ^ 0x80));
    for (std::uint8_t value : values) {
      Bytes changed = sample;
      changed[at] = value;
      if (!ExpectSameDecoding(changed, "byte changed" + where)) return;
      // With the checksum set right again the change reaches the records.
      fuzz::reference::SetChecksumAndStopByte(changed);
      if (!ExpectSameDecoding(changed, "byte changed, checksum repaired" + where)) return;
    }
  }
}

// A small deterministic generator (the same numbers on every platform).
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }
  std::size_t Below(std::size_t n) { return Next() % n; }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

 private:
  std::uint32_t state_;
};

// Bytes that open the searched records, end windows, sign BCD or spoil it.
constexpr std::uint8_t kRecordBytes[] = {0x00, 0x0B, 0x0C, 0x0E, 0x4E, 0x8E, 0x4B, 0x02, 0x59, 0x5D, 0x61, 0x82,
                                         0x04, 0x6C, 0x6D, 0x8C, 0xCC, 0x05, 0x44, 0x8B, 0x01, 0x84, 0x9B, 0x94,
                                         0x26, 0x7A, 0xFD, 0x17, 0x1B, 0x08, 0xC2, 0x79, 0xF0, 0x99, 0x1D, 0x78};

// The sample meter's records, some dropped, repeated, swapped, changed or
// joined by records the driver does not read.
Bytes GeneratedRecords(Generator& g) {
  const auto& sample = test::SampleRecords();
  std::vector<Bytes> records;
  for (const test::SampleRecord& record : sample) {
    if (g.OneIn(4)) continue;
    records.push_back(record.bytes);
    if (g.OneIn(12)) records.push_back(record.bytes);
    if (g.OneIn(10)) {
      Bytes unknown(1 + g.Below(7));
      for (auto& byte : unknown) byte = g.OneIn(3) ? g.Byte() : kRecordBytes[g.Below(std::size(kRecordBytes))];
      records.push_back(unknown);
    }
  }
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (g.OneIn(15)) std::swap(records[i - 1], records[i]);
  }
  Bytes bytes;
  for (Bytes& record : records) {
    if (g.OneIn(6)) {
      // A VIF, value byte or digit changed: scaling branches, sign digits,
      // invalid digits, zero bytes inside values.
      const std::size_t at = g.Below(record.size());
      switch (g.Below(4)) {
        case 0: record[at] = g.Byte(); break;
        case 1: record[at] = static_cast<std::uint8_t>(record[at] | 0xF0); break;
        case 2: record[at] = static_cast<std::uint8_t>(record[at] | 0x0A); break;
        default: record[at] = kRecordBytes[g.Below(std::size(kRecordBytes))]; break;
      }
    }
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

Bytes GeneratedReply(Generator& g) {
  Bytes records = GeneratedRecords(g);
  // 12 header bytes and the records within the 252 data bytes an L field
  // can announce behind C, A and CI.
  if (records.size() > 240) records.resize(240);
  Bytes reply;
  switch (g.Below(4)) {
    case 0: {
      // Another layout, another CI field or another C field: 0 to 12
      // arbitrary bytes in front of the records.
      Bytes data(g.Below(13));
      for (auto& byte : data) byte = g.Byte();
      data.insert(data.end(), records.begin(), records.end());
      static constexpr std::uint8_t kCiFields[] = {0x78, 0x7A, 0x72, 0x76, 0x73, 0x51};
      static constexpr std::uint8_t kControlFields[] = {0x08, 0x18, 0x28, 0x38, 0x53, 0x73, 0x48};
      const std::uint8_t ci = g.OneIn(4) ? g.Byte() : kCiFields[g.Below(std::size(kCiFields))];
      const std::uint8_t c = g.OneIn(2) ? 0x08 : kControlFields[g.Below(std::size(kControlFields))];
      reply = test::LongFrame(c, test::kSampleBusAddress, ci, data);
      break;
    }
    case 1: {
      const std::uint32_t low = g.Next();
      const std::uint32_t high = g.Next();
      reply = test::RspUd(records, low ^ high << 24);
      break;
    }
    default: reply = test::RspUd(records); break;
  }

  // Damage on the line: changed bytes, with or without a checksum that
  // matches them again; a cut; bytes in front of the frame or behind it.
  const std::size_t changes = g.OneIn(2) ? 0 : 1 + g.Below(3);
  for (std::size_t i = 0; i < changes; ++i) {
    const std::size_t at = g.Below(reply.size());
    reply[at] = g.Byte();
  }
  if (changes > 0 && !g.OneIn(4)) fuzz::reference::SetChecksumAndStopByte(reply);
  if (g.OneIn(10)) reply.resize(g.Below(reply.size() + 1));
  if (g.OneIn(8)) {
    Bytes front(1 + g.Below(4));
    for (auto& byte : front) byte = g.OneIn(2) ? 0xE5 : g.Byte();
    reply.insert(reply.begin(), front.begin(), front.end());
  }
  if (g.OneIn(6)) {
    for (std::size_t n = 1 + g.Below(8); n > 0; --n) reply.push_back(kRecordBytes[g.Below(std::size(kRecordBytes))]);
  }
  return reply;
}

TEST(DecoderAgainstReference, GeneratedReplies) {
  Generator g(20240517);
  std::size_t decoded = 0;
  std::array<bool, kValueRegisterCount> valueSeen{};
  std::array<bool, kDateRegisterCount> dateSeen{};
  for (int i = 0; i < 5000; ++i) {
    const Bytes reply = GeneratedReply(g);
    if (!ExpectSameDecoding(reply, "generated reply " + std::to_string(i))) return;

    MeterSlots slots = InitialMeterSlots();
    if (fuzz::reference::DecodeTelegram(reply, slots) == 1) ++decoded;
    for (std::size_t n = 0; n < kValueRegisterCount; ++n) valueSeen[n] = valueSeen[n] || slots.freshFlags[n] == 1;
    for (std::size_t n = 0; n < kDateRegisterCount; ++n) dateSeen[n] = dateSeen[n] || slots.dateFreshFlags[n] == 1;
  }
  // The replies reach every row and both answers, or the comparison above
  // would prove little.
  EXPECT_GT(decoded, 1000u);
  EXPECT_LT(decoded, 4500u);
  for (std::size_t n = 0; n < kValueRegisterCount; ++n) EXPECT_TRUE(valueSeen[n]) << "PARA" << n << " never decoded";
  for (std::size_t n = 0; n < kDateRegisterCount; ++n) EXPECT_TRUE(dateSeen[n]) << "Time" << n << " never decoded";
}

}  // namespace
}  // namespace kv
