#include "meter/mbus_driver.h"

#include <cstring>
#include <span>

#include "mbus/identification_number.h"
#include "mbus/response_decoder.h"
#include "win32_api.h"

namespace kv {

namespace {

constexpr std::int32_t kValueRegisterMax = static_cast<std::int32_t>(kValueRegisterCount) - 1;
constexpr std::int32_t kDateRegisterMax = static_cast<std::int32_t>(kDateRegisterCount) - 1;
// The status ReadRegister leaves when a fresh "PARA" slot is asked for with a
// type it cannot give: the one it found.
constexpr std::int32_t kKeepStatus = -1;

bool IsMeterRegister(std::int16_t group, std::int32_t number) {
  switch (group) {
    case kGroupPara:
    case kGroupUnit:
      return number >= 0 && number <= kValueRegisterMax;
    case kGroupTime:
      return number >= 0 && number <= kDateRegisterMax;
    default:
      return false;
  }
}

}  // namespace

CMBusDriver::CMBusDriver() {
  const std::int32_t minimum[] = {0};
  const std::int32_t width[] = {0};
  const std::int32_t valueMaximum[] = {kValueRegisterMax};
  const std::int32_t dateMaximum[] = {kDateRegisterMax};
  AddRegisterGroup("PARA", kTypeInt32 | kTypeFloat, 1);
  groupTable.SetAddressFormat("PARA", kTypeFloat, 1, 10, '.', minimum, valueMaximum, width);
  groupTable.SetAddressFormat("PARA", kTypeInt32, 1, 10, '.', minimum, valueMaximum, width);
  AddRegisterGroup("Unit", kTypeInt16, 1);
  groupTable.SetAddressFormat("Unit", kTypeInt16, 1, 10, '.', minimum, valueMaximum, width);
  AddRegisterGroup("Time", kTypeText, 1);
  groupTable.SetAddressFormat("Time", kTypeText, 1, 10, '.', minimum, dateMaximum, width);
  groupTable.SetDeviceAddressRule(10, 0, kMaxSecondaryAddress);
}

std::int32_t STDMETHODCALLTYPE CMBusDriver::WriteRegister(std::int32_t, std::int32_t,
                                                          std::int32_t) {
  // The meter is read only through this driver: writes are acknowledged.
  status.SetCode(kStatusOk);
  return 1;
}

void CMBusDriver::TraceFrame(const char* label, const std::uint8_t* bytes, std::int32_t count) {
  if (traceSink_ != nullptr) traceSink_(traceContext_, label, bytes, count);
}

std::int32_t CMBusDriver::Deliver(std::int16_t group, std::int32_t number, std::int16_t type,
                                  RegisterValue* value, std::int32_t wrongTypeStatus) {
  if (group == kGroupTime) {
    slots.dateFreshFlags[number] = 0;
    std::memset(value->text, 0, sizeof value->text);
    std::memcpy(value->text, slots.dateTexts[number], 16);
  } else {
    slots.freshFlags[number] = 0;
    if (type == kTypeInt32) {
      value->int32Value = slots.intValues[number];
    } else if (type == kTypeFloat) {
      value->floatValue = slots.floatValues[number];
    } else {
      if (wrongTypeStatus != kKeepStatus) status.SetCode(wrongTypeStatus);
      return 0;
    }
  }
  status.SetCode(kStatusOk);
  return 1;
}

bool CMBusDriver::DecodeAndStamp(std::span<const std::uint8_t> reply, std::int32_t device) {
  // The flags decoding sets tell which slots this reply filled; the others
  // keep their flags and their older fill times.
  std::int32_t valueFlags[kValueRegisterCount];
  std::int32_t dateFlags[kDateRegisterCount];
  std::memcpy(valueFlags, slots.freshFlags, sizeof valueFlags);
  std::memcpy(dateFlags, slots.dateFreshFlags, sizeof dateFlags);
  std::memset(slots.freshFlags, 0, sizeof valueFlags);
  std::memset(slots.dateFreshFlags, 0, sizeof dateFlags);
  const bool decoded = DecodeTelegram(reply, slots, IdentificationNumber(device));
  const std::uint32_t now = GetTickCount();
  for (std::size_t n = 0; n < kValueRegisterCount; ++n) {
    if (slots.freshFlags[n] != 0) slotsFilledAt.values[n] = now;
    else slots.freshFlags[n] = valueFlags[n];
  }
  for (std::size_t n = 0; n < kDateRegisterCount; ++n) {
    if (slots.dateFreshFlags[n] != 0) slotsFilledAt.dates[n] = now;
    else slots.dateFreshFlags[n] = dateFlags[n];
  }
  return decoded;
}

std::int32_t STDMETHODCALLTYPE CMBusDriver::ReadRegister(const std::int32_t* device,
                                                         RegisterAddress* address,
                                                         RegisterValue* value) {
  // Records that did not come from the address parser would index outside
  // the slots.
  if (device == nullptr || address == nullptr || value == nullptr ||
      !IsMeterRegister(address->groupIndex, address->number)) {
    status.SetCode(kStatusRegisterNotSupported);
    return 0;
  }
  const std::int16_t group = address->groupIndex;
  const std::int32_t number = address->number;
  const std::int16_t type = address->dataType;

  if (group == kGroupUnit) {
    // Unit factors are always answered from the slots, without bus traffic.
    value->int16Value = static_cast<std::int16_t>(slots.unitFactors[number] & 0xFFFF);
    status.SetCode(kStatusOk);
    return 1;
  }

  // Slots filled from another meter's reply are never fresh for this one,
  // and old ones count as handed.
  const bool sameMeter = *device == slotsDevice;
  std::int32_t* fresh = group == kGroupTime ? slots.dateFreshFlags : slots.freshFlags;
  const std::uint32_t* filledAt =
      group == kGroupTime ? slotsFilledAt.dates : slotsFilledAt.values;
  if (sameMeter && fresh[number] != 0) {
    if (IsYoung(filledAt[number], GetTickCount())) {
      return Deliver(group, number, type, value, kKeepStatus);
    }
    fresh[number] = 0;
  }

  std::int32_t length = 0;
  if (!ReadTelegram(*device, exchange_, length)) return 0;
  if (!sameMeter) {
    std::memset(slots.freshFlags, 0, sizeof slots.freshFlags);
    std::memset(slots.dateFreshFlags, 0, sizeof slots.dateFreshFlags);
    slotsDevice = *device;
  }
  // Only a verified frame of the meter just selected is decoded.
  if (!DecodeAndStamp(std::span<const std::uint8_t>(exchange_.data(),
                                                     static_cast<std::size_t>(length)),
                      *device)) {
    status.SetCode(kStatusReadFailed);
    return 0;
  }
  if (fresh[number] == 0) {
    status.SetCode(kStatusReadFailed);
    return 0;
  }
  return Deliver(group, number, type, value, kStatusReadFailed);
}

}  // namespace kv
