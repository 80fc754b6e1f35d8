#include "tools/records/reply_header.h"

#include <cstdio>

#include "mbus/reply_frame.h"
#include "tools/records/reply_fault_text.h"
#include "tools/scan/meter_description.h"

namespace kv::records {

namespace {

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The header bytes of a reply that passes the frame check with the CI field
// `ci`; none for any other reply. The check makes sure the whole header is
// in the frame's data.
template <std::size_t Size>
std::optional<std::span<const std::uint8_t, Size>> HeaderBytes(std::span<const std::uint8_t> reply,
                                                               std::uint8_t ci) {
  const ReplyFrame frame = CheckReplyFrame(reply);
  if (frame.fault != ReplyFault::kNone || reply[frame.start + kCiOffset] != ci) return std::nullopt;
  return reply.subspan(frame.start + kHeaderOffset).first<Size>();
}

}  // namespace

std::optional<ReplyHeader> ReadReplyHeader(std::span<const std::uint8_t> reply) {
  const auto bytes = HeaderBytes<kFixedHeaderBytes>(reply, kCiFixedHeader);
  if (!bytes) return std::nullopt;
  const FixedDataHeader h = ReadFixedDataHeader(*bytes);
  return ReplyHeader{h.identification, h.manufacturer, h.version, h.medium, h.rest.accessNumber, h.rest.status};
}

std::optional<ShortReplyHeader> ReadShortReplyHeader(std::span<const std::uint8_t> reply) {
  const auto bytes = HeaderBytes<kShortHeaderBytes>(reply, kCiShortHeader);
  if (!bytes) return std::nullopt;
  const ShortDataHeader h = ReadShortDataHeader(*bytes);
  return ShortReplyHeader{h.accessNumber, h.status};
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
