#include "tools/records/reply_fault_text.h"

#include <cstdio>

#include "tools/records/frame_field_text.h"

namespace kv::records {

std::string IdentificationDigits(std::uint32_t identification) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(identification));
  return text;
}

ReplyFaultText DescribeReplyFault(const ReplyFrame& frame, std::span<const std::uint8_t> reply,
                                  std::optional<std::uint32_t> selected) {
  switch (frame.fault) {
    case ReplyFault::kNone:
      break;
    case ReplyFault::kNoTelegramStart:
      return {"no-telegram-start",
              "the reply holds no telegram start (a 0x68 before any zero byte)"};
    case ReplyFault::kDamagedHeader:
      return {"damaged-head",
              "the long frame's head is damaged (its two L fields differ, or its second start "
              "byte is no 0x68)"};
    case ReplyFault::kCut: {
      const std::size_t arrived = reply.size() - frame.start;
      std::string text = "the long frame is cut short";
      if (arrived >= 2) {
        text += ": its L field announces " + std::to_string(reply[frame.start + 1] + 6) +
                " bytes, " + std::to_string(arrived) + " are there";
      }
      return {"cut", text};
    }
    case ReplyFault::kBadChecksum:
      return {"bad-checksum", "the long frame's checksum is wrong"};
    case ReplyFault::kBadStopByte:
      return {"bad-stop-byte", "the long frame's stop byte is wrong"};
    case ReplyFault::kNoLinkFields:
      return {"no-link-fields", "the long frame's L field of " + std::to_string(reply[frame.start + 1]) +
                                    " leaves no room for its C, A and CI fields"};
    case ReplyFault::kNotRspUd: {
      const std::uint8_t c = reply[frame.start + 4];
      return {"not-rsp-ud", "the telegram is no meter's reply: its C field " + HexByte(c) + " is " +
                                ControlFieldText(c) + ", not an RSP_UD (08, 18, 28 or 38)"};
    }
    case ReplyFault::kNoVariableData: {
      const std::uint8_t ci = reply[frame.start + 6];
      std::string what = CiFieldText(ci);
      // An application error names itself in the byte behind CI.
      if (ci == kCiApplicationError && frame.dataEnd > frame.start + 7) {
        what += ": " + ApplicationErrorText(reply[frame.start + 7]);
      }
      return {"unread-ci", "the telegram's CI field " + HexByte(ci) + " (" + what +
                               ") opens no variable data the driver reads (72, 7A or 78)"};
    }
    case ReplyFault::kHeaderCut: {
      const std::uint8_t ci = reply[frame.start + 6];
      return {"header-cut", "the data ends inside the header its CI field " + HexByte(ci) + " (" +
                                CiFieldText(ci) + ") announces"};
    }
    case ReplyFault::kOtherMeter:
      return {"other-meter", "the reply comes from meter " +
                                 IdentificationDigits(frame.identification.value_or(0)) +
                                 ", not from meter " + IdentificationDigits(selected.value_or(0))};
  }
  return {};
}

}  // namespace kv::records
