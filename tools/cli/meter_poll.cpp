/*
 * Reads a meter's registers through a driver in two steps. Prepare has the driver parse the device
 * address and the register names into three lists, and must have returned true before Poll, which
 * walks those lists and gathers values, errors and causes in a PollReport. PARA and Unit targets
 * share an index, so entry n of one list belongs to entry n of the other. Poll changes no member,
 * so the decision to give up on a silent meter lasts for one poll and the next tries afresh.
 */
#include "tools/cli/meter_poll.h"

#include <cstring>

#include "mbus/identification_number.h"
#include "tools/cli/gbk_text.h"
#include "tools/cli/register_catalog.h"

namespace kv::cli {

std::int32_t UnitFactorOf(std::int16_t unitRegister) {
  // 1000000 is 0xF4240, whose low 16 bits are 0x4240 or 16960, so 16960 gives 1000000. A value
  // that matches none of the three is returned as it stands.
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
  for (std::size_t n = 0; n < kParaRegisterCount; ++n) {
    if (!add(para_, "PARA", n, ParaRegister(n).integer ? kTypeInt32 : kTypeFloat)) return false;
    if (!add(unit_, "Unit", n, kTypeInt16)) return false;
  }
  for (std::size_t n = 0; n < kTimeRegisterCount; ++n) {
    if (!add(time_, "Time", n, kTypeText)) return false;
  }
  return true;
}

PollReport MeterPoll::Poll(IDeviceDriver* driver, TelegramLog* log) const {
  PollReport report;
  report.started = std::chrono::system_clock::now();
  if (log != nullptr) log->StartPoll();
  const std::uint32_t identification = IdentificationNumber(device_);
  report.identification = identification;
  // A meter that answers nothing costs a whole transaction per register. Once
  // the first two value reads of a poll have failed, the rest of the poll is
  // given up with the same message instead of waiting for each.
  int valueReads = 0;
  int valuesDelivered = 0;
  std::string unreachable;
  ReadCause unreachableCause;
  auto read = [&](const Target& target, RegisterValue& value, RegisterReadout& out,
                  bool isValue) {
    if (isValue && !unreachable.empty()) {
      // Skipped reads still count, so that allDelivered() cannot come out true for them.
      ++report.registerReads;
      out.error = unreachable;
      out.cause = unreachableCause;
      return false;
    }
    RegisterAddress address = target.address;
    std::memset(&value, 0, sizeof value);
    ++report.registerReads;
    if (isValue) ++valueReads;
    const std::uint64_t transactionsBefore = log != nullptr ? log->transactionCount() : 0;
    if (driver->ReadRegister(&device_, &address, &value)) {
      ++report.delivered;
      if (isValue) ++valuesDelivered;
      return true;
    }
    out.error = GbkToUtf8(driver->GetErrorText());
    // Only a read that added a transaction gets a cause; otherwise the last transaction belongs to
    // an earlier read and would explain the wrong failure.
    if (log != nullptr && log->transactionCount() != transactionsBefore) {
      out.cause = CauseOfFailedRead(log->lastTransaction(), identification, target.name);
    }
    // If PARA0 and PARA1 both fail, valueReads is 2 with nothing delivered, and PARA2 onwards is
    // skipped. One delivered value rules this out for the rest of the poll.
    if (isValue && valuesDelivered == 0 && valueReads >= 2) {
      unreachable = out.error;
      unreachableCause = out.cause;
    }
    return false;
  };
  for (std::size_t n = 0; n < para_.size(); ++n) {
    RegisterReadout out;
    out.name = para_[n].name;
    out.integer = para_[n].address.dataType == kTypeInt32;
    RegisterValue value;
    if (read(para_[n], value, out, true)) {
      out.delivered = true;
      out.intValue = value.int32Value;
      out.floatValue = value.floatValue;
    }
    RegisterReadout unit;
    // The Unit read comes first in the condition, so it is made and counted even where the
    // register has no factor. If it fails, unitFactor stays empty.
    if (read(unit_[n], value, unit, false) && ParaRegister(n).hasUnitFactor) {
      out.unitFactor = UnitFactorOf(value.int16Value);
    }
    report.registers.push_back(std::move(out));
  }
  for (const Target& target : time_) {
    RegisterReadout out;
    out.name = target.name;
    RegisterValue value;
    if (read(target, value, out, true)) {
      out.delivered = true;
      out.text.assign(value.text, strnlen(value.text, sizeof value.text));
    }
    report.dates.push_back(std::move(out));
  }
  if (log != nullptr) report.reply = log->pollReply();
  return report;
}

}  // namespace kv::cli
