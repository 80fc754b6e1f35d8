#include "tools/cli/read/meter_poll.h"

#include <cstring>

#include "mbus/identification_number.h"
#include "tools/cli/common/gbk_text.h"
#include "tools/records/register_catalog.h"
#include "tools/cli/read/reply_registers.h"

namespace kv::cli {

namespace {

// A meter whose selection was acknowledged but whose first transaction
// failed (a damaged reply, a collision) gets one more in the poll.
constexpr int kFailedTransactionsToGiveUp = 2;

}  // namespace

std::int32_t UnitFactorOf(std::int16_t unitRegister) {
  for (std::int32_t factor : {1, 1000, 1000000}) {
    if (static_cast<std::int16_t>(factor & 0xFFFF) == unitRegister) return factor;
  }
  return unitRegister;
}

bool MeterPoll::Prepare(IDeviceDriver* driver, const std::string& deviceAddress,
                        std::string* error) {
  if (!driver->ParseDeviceAddress(deviceAddress.c_str(), &device_)) {
    *error = "device address " + deviceAddress + ": " + GbkToUtf8(driver->GetErrorText());
    return false;
  }
  auto add = [&](std::vector<Target>& list, const char* group, std::size_t n,
                 std::int16_t type) {
    Target target{group + std::to_string(n), {}};
    target.address.dataType = type;
    if (!driver->ParseRegisterAddress(target.name.c_str(), &target.address)) {
      *error = target.name + ": " + GbkToUtf8(driver->GetErrorText());
      return false;
    }
    list.push_back(target);
    return true;
  };
  para_.clear();
  unit_.clear();
  time_.clear();
  for (std::size_t n = 0; n < records::kParaRegisterCount; ++n) {
    if (!add(para_, "PARA", n, records::ParaRegister(n).integer ? kTypeInt32 : kTypeFloat))
      return false;
    if (!add(unit_, "Unit", n, kTypeInt16)) return false;
  }
  for (std::size_t n = 0; n < records::kTimeRegisterCount; ++n) {
    if (!add(time_, "Time", n, kTypeText)) return false;
  }
  return true;
}

PollReport MeterPoll::Poll(IDeviceDriver* driver, TelegramLog* log, const PollRules& rules) {
  PollReport report;
  report.started = std::chrono::system_clock::now();
  if (log != nullptr) log->StartPoll();
  const std::uint32_t identification = IdentificationNumber(device_);
  report.identification = identification;
  for (const Target& target : para_) {
    RegisterReadout out;
    out.name = target.name;
    out.integer = target.address.dataType == kTypeInt32;
    report.registers.push_back(std::move(out));
  }
  for (const Target& target : time_) {
    RegisterReadout out;
    out.name = target.name;
    report.dates.push_back(std::move(out));
  }
  report.registerReads = static_cast<int>(para_.size() + unit_.size() + time_.size());
  auto readout = [&](std::size_t key) -> RegisterReadout& {
    return key < records::kParaRegisterCount ? report.registers[key]
                                             : report.dates[key - records::kParaRegisterCount];
  };
  auto target = [&](std::size_t key) -> const Target& {
    return key < records::kParaRegisterCount ? para_[key]
                                             : time_[key - records::kParaRegisterCount];
  };

  std::vector<bool> asked(kPolledRegisterCount, false);
  struct Asked {
    bool delivered;
    bool transaction;  // the read ran one, as the trace shows
  };
  auto ask = [&](std::size_t key) -> Asked {
    RegisterReadout& out = readout(key);
    RegisterAddress address = target(key).address;  // the host hands over a copy
    RegisterValue value;
    std::memset(&value, 0, sizeof value);
    asked[key] = true;
    const std::uint64_t before = log != nullptr ? log->transactionCount() : 0;
    const bool delivered = driver->ReadRegister(&device_, &address, &value) != 0;
    const bool transaction = log != nullptr && log->transactionCount() != before;
    if (delivered) {
      out.delivered = true;
      out.error.clear();
      out.cause = {};
      out.intValue = value.int32Value;
      out.floatValue = value.floatValue;
      if (key >= records::kParaRegisterCount)
        out.text.assign(value.text, strnlen(value.text, sizeof value.text));
      ++report.delivered;
      return {true, transaction};
    }
    out.error = GbkToUtf8(driver->GetErrorText());
    if (transaction) out.cause = CauseOfFailedRead(log->lastTransaction(), identification, out.name);
    return {false, transaction};
  };

  // Reads until a transaction of the poll has brought a reply the driver
  // decodes, and notes what it filled. A meter that does not acknowledge its
  // selection, or fails twice, is given up with the failed read's message
  // and cause.
  std::optional<ReplyRegisters> filled;
  std::optional<Transaction> filledBy;
  std::optional<std::size_t> givenUp;
  if (log != nullptr) {
    std::vector<std::size_t> order;
    if (firstFilled_) order.push_back(*firstFilled_);
    for (std::size_t key = 0; key < kPolledRegisterCount; ++key) order.push_back(key);
    int failedTransactions = 0;
    for (std::size_t key : order) {
      if (asked[key]) continue;
      const Asked read = ask(key);
      if (read.delivered && !read.transaction) continue;  // from the slots: no reply seen yet
      bool unanswered = false;
      if (read.transaction) {
        const Transaction& transaction = log->lastTransaction();
        if (const std::vector<std::uint8_t>* reply = DataReplyOf(transaction)) {
          filled = RegistersOfReply(*reply, identification);
        }
        if (filled) {
          filledBy = transaction;
          break;
        }
        unanswered = SelectionUnanswered(transaction);
      }
      ++failedTransactions;
      // Without a trace to tell, a meter that delivered anything is read on.
      const bool failing = report.delivered == 0 && failedTransactions >= kFailedTransactionsToGiveUp;
      if (unanswered || failing) {
        givenUp = key;
        break;
      }
    }
  }

  auto settle = [&](std::size_t key) {
    RegisterReadout& out = readout(key);
    if (out.delivered) return;
    if (givenUp) {
      if (!asked[key]) {
        out.error = readout(*givenUp).error;
        out.cause = readout(*givenUp).cause;
      }
      return;
    }
    if (filled && filled->filled.test(key)) {
      // From the slots; asked again where an earlier transaction failed it.
      ask(key);
      return;
    }
    if (!filled || rules.allRegisters) {
      if (!asked[key]) ask(key);
      return;
    }
    const ReadCause cause = CauseOfFailedRead(*filledBy, identification, out.name);
    if (cause.kind == ReadCauseKind::kNoRecordForRegister) {
      out.cause = {cause.kind, std::string(kNotInReply)};
      out.notInReply = true;
    } else {
      out.cause = cause;
    }
  };
  for (std::size_t n = 0; n < para_.size(); ++n) {
    settle(n);
    // A unit factor comes from the slots, without bus traffic; it is the
    // register's only where the register itself was read.
    if (!asked[n]) continue;
    RegisterAddress address = unit_[n].address;
    RegisterValue value;
    std::memset(&value, 0, sizeof value);
    if (driver->ReadRegister(&device_, &address, &value)) {
      ++report.delivered;
      if (records::ParaRegister(n).hasUnitFactor)
        report.registers[n].unitFactor = UnitFactorOf(value.int16Value);
    } else {
      (void)driver->GetErrorText();  // clears the status
    }
  }
  for (std::size_t n = 0; n < time_.size(); ++n) settle(records::kParaRegisterCount + n);

  if (filled && filled->filled.any()) {
    for (std::size_t key = 0; key < kPolledRegisterCount; ++key) {
      if (filled->filled.test(key)) {
        firstFilled_ = key;
        break;
      }
    }
  }
  if (log != nullptr) report.reply = log->pollReply();
  return report;
}

}  // namespace kv::cli
