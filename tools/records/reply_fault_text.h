// Why the driver decodes nothing of a reply (CheckReplyFrame's verdict), in
// words for people and as a short code for JSON: "the long frame's checksum
// is wrong", "bad-checksum". `decode` names it for a pasted telegram, `read`
// for the reply a meter sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mbus/reply_frame.h"

namespace kv::records {

struct ReplyFaultText {
  const char* code = "";  // empty for a verified frame
  std::string text;
};

ReplyFaultText DescribeReplyFault(const ReplyFrame& frame, std::span<const std::uint8_t> reply,
                                  std::optional<std::uint32_t> selected);

// The eight BCD digits of an identification number: 0x12345678 -> "12345678".
std::string IdentificationDigits(std::uint32_t identification);

}  // namespace kv::records
