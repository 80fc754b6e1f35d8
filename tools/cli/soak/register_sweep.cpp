/*
 * Polls the meter's registers through the driver. Prepare turns the device and register names into
 * addresses once and fills the list; Run then reads each entry in turn and overwrites its outcome
 * from the cycle before. Prepare therefore has to succeed before the first Run.
 */
#include "tools/cli/soak/register_sweep.h"

#include <cstring>

#include "tools/cli/common/gbk_text.h"
#include "tools/records/register_catalog.h"

namespace kv::cli {

bool RegisterSweep::Prepare(IDeviceDriver* driver, const std::string& deviceAddress,
                            std::string* error) {
  if (!driver->ParseDeviceAddress(deviceAddress.c_str(), &device_)) {
    *error = "device address " + deviceAddress + ": " + GbkToUtf8(driver->GetErrorText());
    return false;
  }
  // A repeated call starts afresh. A refusal part of the way leaves a shortened list behind.
  reads_.clear();
  auto add = [&](const char* group, std::size_t n, std::int16_t type) {
    RegisterRead read;
    read.name = group + std::to_string(n);
    // Set before the driver parses the name, because the driver is handed this same record.
    read.address.dataType = type;
    if (!driver->ParseRegisterAddress(read.name.c_str(), &read.address)) {
      *error = read.name + ": " + GbkToUtf8(driver->GetErrorText());
      return false;
    }
    reads_.push_back(std::move(read));
    return true;
  };
  for (std::size_t n = 0; n < records::kParaRegisterCount; ++n) {
    if (!add("PARA", n, records::ParaRegister(n).integer ? kTypeInt32 : kTypeFloat)) return false;
    if (!add("Unit", n, kTypeInt16)) return false;
  }
  for (std::size_t n = 0; n < records::kTimeRegisterCount; ++n) {
    if (!add("Time", n, kTypeText)) return false;
  }
  return true;
}

void RegisterSweep::Run(IDeviceDriver* driver) {
  for (RegisterRead& read : reads_) {
    // The host hands over a copy of its record for every call.
    RegisterAddress address = read.address;
    // Clears what the last cycle left, so that a failed read or a shorter text shows no old bytes.
    std::memset(&read.value, 0, sizeof read.value);
    read.delivered = driver->ReadRegister(&device_, &address, &read.value) != 0;
    if (read.delivered) {
      read.error.clear();
    } else {
      // Fetched right after the failed read, before another driver call is made.
      read.error = GbkToUtf8(driver->GetErrorText());
    }
  }
}

}  // namespace kv::cli
