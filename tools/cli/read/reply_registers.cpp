/*
 * Decodes a traced reply a second time, into slots of its own, to learn which registers it fills,
 * and picks out of a traced transaction the data reply or the unanswered selection that a caller
 * asks about.
 */
#include "tools/cli/read/reply_registers.h"

#include "mbus/meter_slots.h"
#include "mbus/response_decoder.h"

namespace kv::cli {

std::optional<ReplyRegisters> RegistersOfReply(std::span<const std::uint8_t> reply,
                                               std::uint32_t identification) {
  MeterSlots slots = InitialMeterSlots();
  PatternMatches matches;
  if (DecodeTelegram(reply, slots, identification, matches) == 0) return std::nullopt;
  ReplyRegisters registers;
  for (std::size_t i = 0; i < matches.count; ++i) {
    const PatternMatch& match = matches.rows[i];
    if (!match.stored) continue;
    // A date text in slot 2 counts as register kParaRegisterCount + 2. Keys past the end of the
    // bitset are skipped, since set() would throw on them.
    const std::size_t key = match.dateText ? records::kParaRegisterCount + match.slot : match.slot;
    if (key < kPolledRegisterCount) registers.filled.set(key);
  }
  return registers;
}

const std::vector<std::uint8_t>* DataReplyOf(const Transaction& transaction) {
  for (const Exchange& exchange : transaction.exchanges) {
    if (exchange.step == ExchangeStep::kRead && exchange.reply) return &*exchange.reply;
  }
  return nullptr;
}

bool SelectionUnanswered(const Transaction& transaction) {
  if (transaction.exchanges.empty()) return false;
  const Exchange& last = transaction.exchanges.back();
  // An empty reply means the exchange ended with nothing; a missing one means it has not ended,
  // which does not count as unanswered.
  return last.step == ExchangeStep::kSelect && last.reply && last.reply->empty();
}

}  // namespace kv::cli
