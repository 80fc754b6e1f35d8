// Which registers a meter's reply fills, as the driver decodes it: the reply
// to the data request of a traced transaction decoded once more here, with
// the decoder's pattern matches. A poll asks the driver only for these: any
// other register read would run a transaction of its own.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/records/register_catalog.h"
#include "tools/cli/read/telegram_log.h"

namespace kv::cli {

// The "PARA" and "Time" registers: "PARA" n is number n, "Time" n number
// kParaRegisterCount + n.
inline constexpr std::size_t kPolledRegisterCount =
    records::kParaRegisterCount + records::kTimeRegisterCount;

struct ReplyRegisters {
  // The reply held the register's record and the driver stored its value.
  std::bitset<kPolledRegisterCount> filled;
};

// None unless the driver decodes the reply: a verified long frame whose
// header names the meter `identification` (BCD).
std::optional<ReplyRegisters> RegistersOfReply(std::span<const std::uint8_t> reply,
                                               std::uint32_t identification);

// What the class 2 data request of `transaction` brought back, when the
// transaction got that far.
const std::vector<std::uint8_t>* DataReplyOf(const Transaction& transaction);

// True when the transaction ended at a selection that nothing acknowledged.
bool SelectionUnanswered(const Transaction& transaction);

}  // namespace kv::cli
