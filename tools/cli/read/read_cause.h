// Why a register read of the meter driver failed, judged from the telegrams
// of the transaction that the read ran: which exchange went unanswered, what
// was wrong with the reply (CheckReplyFrame, against the meter's
// identification number), or, for a verified reply, that it carries no
// record the driver reads. The driver's own message says only "error
// reading the device".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/cli/read/telegram_log.h"

namespace kv::cli {

enum class ReadCauseKind : std::uint8_t {
  kUnknown,  // no telegram of the read was seen
  kNoAnswerToSelect,
  kNoAnswerToList,
  kNoAnswerToRead,
  kShortReply,           // 1 to 4 bytes: no telegram
  kFaultyReply,          // CheckReplyFrame refused it
  kNoDriverRecords,      // verified, and no pattern of the driver found a record
  kNoRecordForRegister,  // verified, and the register's record is missing
  kUnstorableRecord,     // verified, and the register's record holds no number
  kPortGone,             // the port's device went away (see removed_device.h)
};

struct ReadCause {
  ReadCauseKind kind = ReadCauseKind::kUnknown;
  std::string text;  // English, for the messages of `read`
};

// The cause for a failed read of `registerName` ("PARA5") from the meter
// with `identification` (BCD, 0x12345678), given the transaction the read ran.
ReadCause CauseOfFailedRead(const Transaction& transaction, std::uint32_t identification,
                            std::string_view registerName);

// The cause for a read on a port whose device is gone, with the port's
// Win32 error (0 once the port was closed); on a TCP gateway, gone is the
// gateway's closing of the connection.
ReadCause CauseOfGonePort(std::uint32_t portError, bool gateway = false);

}  // namespace kv::cli
