// The input layout of the address parsing fuzz target, shared with the seed
// corpus generator: which group table to parse with (the meter driver's own,
// or one the input describes), the requested data type, the arguments of a
// lone ParseNumberPart call, and the text given to every parser.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_stream.h"

namespace kv::fuzz {

// Mirrors the arguments of SetAddressFormat except the group name. The arrays have four slots
// whatever partCount says, and partCount is a signed byte, so an input can also ask for a negative
// count or for more than four parts.
struct FormatPlan {
  std::int16_t type = 0;
  std::int8_t partCount = 1;
  std::int32_t radix = 10;
  char separator = '.';
  std::uint8_t nullArrays = 0;  // bit 0: minimums, bit 1: maximums, bit 2: widths
  std::array<std::int32_t, 4> minimum{};
  std::array<std::int32_t, 4> maximum{};
  std::array<std::int32_t, 4> width{};
};

// The name and mask correspond to AppendGroup's arguments. The mask is a full int32 although the
// table looks at its low nine bits, so an input can also set bits that create no format.
struct GroupPlan {
  std::string name;
  std::int32_t typeMask = 0;
  std::vector<FormatPlan> formats;
};

// The device rule's defaults equal those of a fresh RegisterGroupTable. A dataType of 0 matches no
// format, since every format's type is one set bit.
struct AddressInput {
  bool meterTable = true;  // the meter driver's groups, else `groups`
  std::vector<GroupPlan> groups;
  bool setDeviceRule = false;
  std::int32_t deviceRadix = 10;
  std::int32_t deviceMinimum = 0;
  std::int32_t deviceMaximum = 255;
  std::int16_t dataType = 0;
  // ParseNumberPart on its own.
  std::int32_t partWidth = 0;
  std::int32_t partMinimum = 0;
  std::int32_t partMaximum = 65535;
  std::int32_t partRadix = 10;
  std::string text;
};

namespace address_layout {

inline constexpr std::size_t kMaxGroups = 4;
inline constexpr std::size_t kMaxFormats = 3;
// Far below the table's own name limit, so names read from an input are not refused for their
// length.
inline constexpr std::size_t kMaxNameLength = 8;

// Radix: an index into the four radices with digits, or one of a few
// without any.
inline constexpr std::array<std::int32_t, 4> kRadices = {2, 8, 10, 16};
// Six entries, one for each code from 250 to 255; a seventh could not be reached by a one-byte
// code.
inline constexpr std::array<std::int32_t, 6> kOddRadices = {0, 1, 3, 7, 36, -1};

// Every byte value gives a radix: codes from 250 index the odd ones, so 255 is -1, and the rest
// wrap around the four usual ones, so 6 gives 10.
inline std::int32_t ReadRadix(ByteReader& in) {
  const auto code = in.Take<std::uint8_t>();
  if (code >= 250) return kOddRadices[code - 250];
  return kRadices[code % kRadices.size()];
}
inline void WriteRadix(ByteWriter& out, std::int32_t radix) {
  for (std::size_t i = 0; i < kRadices.size(); ++i) {
    if (kRadices[i] == radix) return out.Put(static_cast<std::uint8_t>(i));
  }
  for (std::size_t i = 0; i < kOddRadices.size(); ++i) {
    if (kOddRadices[i] == radix) return out.Put(static_cast<std::uint8_t>(250 + i));
  }
  // A radix in neither table is written as index 2, which reads back as 10.
  out.Put(std::uint8_t{2});
}

// Numbers: small ones (-16 to 223) in one byte, any other behind a marker.
inline constexpr std::uint8_t kWideNumber = 0xF0;
inline std::int32_t ReadNumber(ByteReader& in) {
  const auto code = in.Take<std::uint8_t>();
  // Codes 0xF0 to 0xFF all announce a four-byte number. Below them the offset of 16 applies: 0 is
  // -16, 16 is 0 and 239 is 223.
  return code >= kWideNumber ? in.Take<std::int32_t>() : static_cast<std::int32_t>(code) - 16;
}
inline void WriteNumber(ByteWriter& out, std::int32_t value) {
  // The upper bound is exclusive: 223 becomes 239, the last code below the marker, while 224 would
  // collide with the marker and takes the wide form.
  if (value >= -16 && value < kWideNumber - 16) return out.Put(static_cast<std::uint8_t>(value + 16));
  out.Put(kWideNumber);
  out.Put(value);
}

}  // namespace address_layout

// The order of the reads is the format itself. A change here has to be matched in
// WriteAddressInput, or seeds are read with their fields shifted.
inline AddressInput ReadAddressInput(std::span<const std::uint8_t> bytes) {
  using namespace address_layout;
  ByteReader in(bytes);
  AddressInput input;
  const auto choice = in.Take<std::uint8_t>();
  input.meterTable = (choice & 1) == 0;
  // For the meter table no groups or device rule follow the first byte, and those fields keep
  // their defaults.
  if (!input.meterTable) {
    const std::size_t groups = (choice >> 1) % (kMaxGroups + 1);
    for (std::size_t g = 0; g < groups; ++g) {
      GroupPlan group;
      // The remainder keeps the length between 0 and 8: a byte of 20 gives 2. The name's
      // characters may have any value, zero included.
      const std::size_t length = in.Take<std::uint8_t>() % (kMaxNameLength + 1);
      for (std::uint8_t c : in.Bytes(length)) group.name.push_back(static_cast<char>(c));
      group.typeMask = in.Take<std::int32_t>();
      const std::size_t formats = in.Take<std::uint8_t>() % (kMaxFormats + 1);
      for (std::size_t f = 0; f < formats; ++f) {
        FormatPlan format;
        format.type = in.Take<std::int16_t>();
        format.partCount = in.Take<std::int8_t>();
        format.radix = ReadRadix(in);
        format.separator = static_cast<char>(in.Take<std::uint8_t>());
        format.nullArrays = in.Take<std::uint8_t>();
        // All four slots are read whatever partCount holds, so the position of the next field does
        // not depend on it.
        for (std::size_t k = 0; k < 4; ++k) {
          format.minimum[k] = ReadNumber(in);
          format.maximum[k] = ReadNumber(in);
          format.width[k] = in.Take<std::int8_t>();
        }
        group.formats.push_back(format);
      }
      input.groups.push_back(group);
    }
    input.setDeviceRule = (choice & 0x80) != 0;
    // The rule's three values are present even when setDeviceRule is false, which keeps the layout
    // the same in both cases.
    input.deviceRadix = ReadRadix(in);
    input.deviceMinimum = ReadNumber(in);
    input.deviceMaximum = ReadNumber(in);
  }
  input.dataType = in.Take<std::int16_t>();
  input.partWidth = in.Take<std::int8_t>();
  input.partMinimum = ReadNumber(in);
  input.partMaximum = ReadNumber(in);
  input.partRadix = ReadRadix(in);
  // The text comes last and takes what is left, so it needs no length in front.
  input.text = in.RestAsText();
  return input;
}

// Emits the fields in the order ReadAddressInput takes them. Name lengths and format counts are
// not limited here, so the caller has to stay within 8 characters and 3 formats; the reader's
// remainder would turn a length of 9 into 0.
inline std::vector<std::uint8_t> WriteAddressInput(const AddressInput& input) {
  using namespace address_layout;
  ByteWriter out;
  if (input.meterTable) {
    out.Put(std::uint8_t{0});
  } else {
    out.Put(static_cast<std::uint8_t>(1 | (input.groups.size() << 1) | (input.setDeviceRule ? 0x80 : 0)));
    for (const GroupPlan& group : input.groups) {
      out.Put(static_cast<std::uint8_t>(group.name.size()));
      out.PutText(group.name);
      out.Put(group.typeMask);
      out.Put(static_cast<std::uint8_t>(group.formats.size()));
      for (const FormatPlan& format : group.formats) {
        out.Put(format.type);
        out.Put(format.partCount);
        WriteRadix(out, format.radix);
        out.Put(static_cast<std::uint8_t>(format.separator));
        out.Put(format.nullArrays);
        for (std::size_t k = 0; k < 4; ++k) {
          WriteNumber(out, format.minimum[k]);
          WriteNumber(out, format.maximum[k]);
          // Widths travel as one signed byte, so values outside -128 to 127 do not survive;
          // partWidth is narrowed in the same way.
          out.Put(static_cast<std::int8_t>(format.width[k]));
        }
      }
    }
    WriteRadix(out, input.deviceRadix);
    WriteNumber(out, input.deviceMinimum);
    WriteNumber(out, input.deviceMaximum);
  }
  out.Put(input.dataType);
  out.Put(static_cast<std::int8_t>(input.partWidth));
  WriteNumber(out, input.partMinimum);
  WriteNumber(out, input.partMaximum);
  WriteRadix(out, input.partRadix);
  out.PutText(input.text);
  return out.bytes();
}

}  // namespace kv::fuzz
