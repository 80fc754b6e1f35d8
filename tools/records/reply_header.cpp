#include "tools/records/reply_header.h"

#include <cstdio>

#include "mbus/reply_frame.h"
#include "tools/records/reply_fault_text.h"
#include "tools/scan/meter_description.h"

namespace kv::records {

namespace {

// Offsets from the telegram start: 68 L L 68 C A CI, then the header.
constexpr std::size_t kCiAt = 6;
constexpr std::size_t kHeaderAt = 7;
constexpr std::size_t kHeaderSize = kFixedHeaderBytes;
constexpr std::size_t kShortHeaderSize = kShortHeaderBytes;

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The header bytes of a reply that passes the frame check with the CI field
// `ci`; none for any other reply. The check makes sure the whole header is
// in the frame's data.
std::optional<std::span<const std::uint8_t>> HeaderBytes(std::span<const std::uint8_t> reply, std::uint8_t ci,
                                                         std::size_t size) {
  const ReplyFrame frame = CheckReplyFrame(reply);
  if (frame.fault != ReplyFault::kNone || reply[frame.start + kCiAt] != ci) return std::nullopt;
  return reply.subspan(frame.start + kHeaderAt, size);
}

}  // namespace

std::optional<ReplyHeader> ReadReplyHeader(std::span<const std::uint8_t> reply) {
  const auto bytes = HeaderBytes(reply, kCiFixedHeader, kHeaderSize);
  if (!bytes) return std::nullopt;
  const std::span<const std::uint8_t> h = *bytes;
  ReplyHeader header;
  header.identification = std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 |
                          std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
  header.manufacturer = static_cast<std::uint16_t>(h[4] | h[5] << 8);
  header.version = h[6];
  header.medium = h[7];
  header.accessNumber = h[8];
  header.status = h[9];
  return header;
}

std::optional<ShortReplyHeader> ReadShortReplyHeader(std::span<const std::uint8_t> reply) {
  const auto bytes = HeaderBytes(reply, kCiShortHeader, kShortHeaderSize);
  if (!bytes) return std::nullopt;
  return ShortReplyHeader{(*bytes)[0], (*bytes)[1]};
}

std::string StatusText(std::uint8_t status) {
  if (status == 0) return "no error";
  static constexpr const char* kApplication[] = {"", "application busy", "application error",
                                                 "abnormal condition"};
  std::string text = kApplication[status & 0x03];
  auto add = [&](const std::string& flag) { text += (text.empty() ? "" : ", ") + flag; };
  if ((status & 0x04) != 0) add("power low");
  if ((status & 0x08) != 0) add("permanent error");
  if ((status & 0x10) != 0) add("temporary error");
  if ((status & 0xE0) != 0) add("manufacturer bits 0x" + Hex(status & 0xE0u, 2));
  return text;
}

std::string ShortReplyHeaderText(const ShortReplyHeader& header) {
  return "access number " + std::to_string(header.accessNumber) + ", status " + Hex(header.status, 2) + " (" +
         StatusText(header.status) + ")";
}

nlohmann::ordered_json ShortReplyHeaderJson(const ShortReplyHeader& header) {
  nlohmann::ordered_json json;
  json["accessNumber"] = header.accessNumber;
  json["status"] = header.status;
  json["statusText"] = StatusText(header.status);
  return json;
}

std::string ReplyHeaderText(const ReplyHeader& header) {
  return "identification " + IdentificationDigits(header.identification) + ", manufacturer " +
         scan::ManufacturerText(header.manufacturer) + ", version " + std::to_string(header.version) +
         ", medium " + scan::MediumText(header.medium) + ", " +
         ShortReplyHeaderText({header.accessNumber, header.status});
}

nlohmann::ordered_json ReplyHeaderJson(const ReplyHeader& header) {
  nlohmann::ordered_json json;
  json["identification"] = IdentificationDigits(header.identification);
  json["manufacturer"] = scan::ManufacturerText(header.manufacturer);
  json["version"] = header.version;
  json["medium"] = scan::MediumText(header.medium);
  json["mediumCode"] = header.medium;
  json.update(ShortReplyHeaderJson({header.accessNumber, header.status}));
  return json;
}

}  // namespace kv::records
