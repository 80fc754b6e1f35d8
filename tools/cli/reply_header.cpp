#include "tools/cli/reply_header.h"

#include <cstdio>

#include "mbus/reply_frame.h"
#include "tools/cli/reply_fault_text.h"

namespace kv::cli {

namespace {

// Offsets from the telegram start: 68 L L 68 C A CI, then the header.
constexpr std::size_t kCiAt = 6;
constexpr std::size_t kHeaderAt = 7;
constexpr std::size_t kHeaderSize = 12;

// Pads with zeros to at least the given number of digits; 5 with two digits gives "05".
std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

struct Medium {
  std::uint8_t code;
  const char* name;
};

// EN 13757-3 device types.
constexpr Medium kMedia[] = {
    {0x00, "other"},
    {0x01, "oil"},
    {0x02, "electricity"},
    {0x03, "gas"},
    {0x04, "heat (outlet)"},
    {0x05, "steam"},
    {0x06, "warm water (30 to 90 \u00B0C)"},
    {0x07, "water"},
    {0x08, "heat cost allocator"},
    {0x09, "compressed air"},
    {0x0A, "cooling (outlet)"},
    {0x0B, "cooling (inlet)"},
    {0x0C, "heat (inlet)"},
    {0x0D, "heat and cooling"},
    {0x0E, "bus or system component"},
    {0x0F, "unknown medium"},
    {0x15, "hot water (90 \u00B0C and above)"},
    {0x16, "cold water"},
    {0x17, "hot and cold water"},
    {0x18, "pressure"},
    {0x19, "A/D converter"},
    {0x1A, "smoke detector"},
    {0x1B, "room sensor"},
    {0x1C, "gas detector"},
    {0x20, "breaker (electricity)"},
    {0x21, "valve (gas or water)"},
    {0x25, "customer unit (display)"},
    {0x28, "waste water"},
    {0x29, "garbage"},
    {0x31, "communication controller"},
    {0x32, "unidirectional repeater"},
    {0x33, "bidirectional repeater"},
    {0x36, "radio converter (system side)"},
    {0x37, "radio converter (meter side)"},
};

}  // namespace

std::optional<ReplyHeader> ReadReplyHeader(std::span<const std::uint8_t> reply) {
  const ReplyFrame frame = CheckReplyFrame(reply);
  if (frame.fault != ReplyFault::kNone) return std::nullopt;
  // Cut to start at the telegram and stop at dataEnd, so the offsets above apply even when other
  // bytes came first.
  const std::span<const std::uint8_t> bytes =
      reply.subspan(frame.start, frame.dataEnd - frame.start);
  // The size test comes first because it protects the access to the CI field; 19 bytes are the
  // least that hold the head and the header.
  if (bytes.size() < kHeaderAt + kHeaderSize || bytes[kCiAt] != kCiFixedHeader) return std::nullopt;
  const std::span<const std::uint8_t> h = bytes.subspan(kHeaderAt, kHeaderSize);
  ReplyHeader header;
  // Least significant byte first: 78 56 34 12 becomes 0x12345678.
  header.identification = std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 |
                          std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
  header.manufacturer = static_cast<std::uint16_t>(h[4] | h[5] << 8);
  header.version = h[6];
  header.medium = h[7];
  header.accessNumber = h[8];
  header.status = h[9];
  return header;
}

std::string ManufacturerText(std::uint16_t code) {
  std::string letters;
  for (int shift : {10, 5, 0}) {
    const int letter = (code >> shift) & 0x1F;
    if (letter < 1 || letter > 26 || (code & 0x8000) != 0) return "0x" + Hex(code, 4);
    letters += static_cast<char>('A' + letter - 1);
  }
  return letters;
}

std::string MediumText(std::uint8_t medium) {
  for (const Medium& known : kMedia) {
    if (known.code == medium) return known.name;
  }
  return "device type 0x" + Hex(medium, 2);
}

std::string StatusText(std::uint8_t status) {
  if (status == 0) return "no error";
  // The two low bits are one code from 0 to 3, not two flags, so they index a table. Code 0 adds
  // no text, as higher bits may still be set.
  static constexpr const char* kApplication[] = {"", "application busy", "application error",
                                                 "abnormal condition"};
  std::string text = kApplication[status & 0x03];
  // The comma depends on what is already there: status 0x04 gives "power low", 0x05 "application
  // busy, power low".
  auto add = [&](const std::string& flag) { text += (text.empty() ? "" : ", ") + flag; };
  if ((status & 0x04) != 0) add("power low");
  if ((status & 0x08) != 0) add("permanent error");
  if ((status & 0x10) != 0) add("temporary error");
  // The top three bits keep their place in the byte, so status 0x30 gives "temporary error,
  // manufacturer bits 0x20".
  if ((status & 0xE0) != 0) add("manufacturer bits 0x" + Hex(status & 0xE0u, 2));
  return text;
}

std::string ReplyHeaderText(const ReplyHeader& header) {
  return "identification " + IdentificationDigits(header.identification) + ", manufacturer " +
         ManufacturerText(header.manufacturer) + ", version " + std::to_string(header.version) +
         ", medium " + MediumText(header.medium) + ", access number " +
         std::to_string(header.accessNumber) + ", status " + Hex(header.status, 2) + " (" +
         StatusText(header.status) + ")";
}

nlohmann::ordered_json ReplyHeaderJson(const ReplyHeader& header) {
  nlohmann::ordered_json json;
  json["identification"] = IdentificationDigits(header.identification);
  json["manufacturer"] = ManufacturerText(header.manufacturer);
  json["version"] = header.version;
  json["medium"] = MediumText(header.medium);
  json["mediumCode"] = header.medium;
  json["accessNumber"] = header.accessNumber;
  json["status"] = header.status;
  json["statusText"] = StatusText(header.status);
  return json;
}

}  // namespace kv::cli
