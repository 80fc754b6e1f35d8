// The data header of an RSP_UD (EN 13757-3): the fixed header of CI 0x72,
// who the meter says it is and how it is, as `read` shows it above each
// meter's table and in its JSON; the short header of CI 0x7A, how it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::records {

struct ReplyHeader {
  std::uint32_t identification = 0;  // 8 BCD digits
  std::uint16_t manufacturer = 0;    // three letters packed (EN 62056-21 FLAG code)
  std::uint8_t version = 0;
  std::uint8_t medium = 0;  // device type
  std::uint8_t accessNumber = 0;
  std::uint8_t status = 0;
};

// The header of a long frame whose checksum is right and whose CI field is
// 0x72; none for any other reply.
std::optional<ReplyHeader> ReadReplyHeader(std::span<const std::uint8_t> reply);

// The short data header of CI 0x7A: the access number and status of the
// fixed header, without who the meter is.
struct ShortReplyHeader {
  std::uint8_t accessNumber = 0;
  std::uint8_t status = 0;
};

// The short header of an RSP_UD whose checksum is right and whose CI field
// is 0x7A; none for any other reply.
std::optional<ShortReplyHeader> ReadShortReplyHeader(std::span<const std::uint8_t> reply);

// "no error", or the flags set: "application busy, power low".
std::string StatusText(std::uint8_t status);

// The manufacturer and medium in the words of the scan's table:
// "identification 12345678, manufacturer KVD, version 1, medium heat
// (outlet), access number 1, status 00 (no error)".
std::string ReplyHeaderText(const ReplyHeader& header);
nlohmann::ordered_json ReplyHeaderJson(const ReplyHeader& header);
// "access number 1, status 00 (no error)".
std::string ShortReplyHeaderText(const ShortReplyHeader& header);
nlohmann::ordered_json ShortReplyHeaderJson(const ShortReplyHeader& header);

}  // namespace kv::records
