#include "meter/mbus_driver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <span>

#include "mbus/identification_number.h"
#include "mbus/response_decoder.h"
#include "win32_api.h"

namespace kv {

// The driver object's layout: behind the base driver's fields, the slots
// first and then the rest in this order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct MeterDriverLayout {
  static constexpr std::array kOffsets = {
      offsetof(CMBusDriver, slots_),     offsetof(CMBusDriver, slotsDevice_),  offsetof(CMBusDriver, exchange_),
      offsetof(CMBusDriver, traceSink_), offsetof(CMBusDriver, traceContext_), offsetof(CMBusDriver, slotsFilledAt_)};
  static_assert(std::ranges::adjacent_find(kOffsets, std::greater_equal<>{}) == kOffsets.end());
};
#pragma GCC diagnostic pop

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
  EditGroupTable().SetAddressFormat("PARA", kTypeFloat, 1, 10, '.', minimum, valueMaximum, width);
  EditGroupTable().SetAddressFormat("PARA", kTypeInt32, 1, 10, '.', minimum, valueMaximum, width);
  AddRegisterGroup("Unit", kTypeInt16, 1);
  EditGroupTable().SetAddressFormat("Unit", kTypeInt16, 1, 10, '.', minimum, valueMaximum, width);
  AddRegisterGroup("Time", kTypeText, 1);
  EditGroupTable().SetAddressFormat("Time", kTypeText, 1, 10, '.', minimum, dateMaximum, width);
  EditGroupTable().SetDeviceAddressRule(10, 0, kMaxSecondaryAddress);
}

std::int32_t STDMETHODCALLTYPE CMBusDriver::WriteRegister(std::int32_t, std::int32_t,
                                                          std::int32_t) {
  // The meter is read only through this driver: writes are acknowledged.
  return Report(kStatusOk);
}

void CMBusDriver::TraceFrame(const char* label, const std::uint8_t* bytes, std::int32_t count) {
  if (traceSink_ != nullptr) traceSink_(traceContext_, label, bytes, count);
}

std::int32_t CMBusDriver::Deliver(std::int16_t group, std::int32_t number, std::int16_t type,
                                  RegisterValue* value, std::int32_t wrongTypeStatus) {
  if (group == kGroupTime) {
    slots_.dateFreshFlags[number] = 0;
    std::memset(value->text, 0, sizeof value->text);
    std::memcpy(value->text, slots_.dateTexts[number], 16);
  } else {
    slots_.freshFlags[number] = 0;
    if (type == kTypeInt32) {
      value->int32Value = slots_.intValues[number];
    } else if (type == kTypeFloat) {
      value->floatValue = slots_.floatValues[number];
    } else {
      if (wrongTypeStatus != kKeepStatus) SetStatus(wrongTypeStatus);
      return 0;
    }
  }
  return Report(kStatusOk);
}

bool CMBusDriver::DecodeAndStamp(std::span<const std::uint8_t> reply, std::int32_t device) {
  // The flags decoding sets tell which slots this reply filled; the others
  // keep their flags and their older fill times.
  std::int32_t valueFlags[kValueRegisterCount];
  std::int32_t dateFlags[kDateRegisterCount];
  std::memcpy(valueFlags, slots_.freshFlags, sizeof valueFlags);
  std::memcpy(dateFlags, slots_.dateFreshFlags, sizeof dateFlags);
  std::memset(slots_.freshFlags, 0, sizeof valueFlags);
  std::memset(slots_.dateFreshFlags, 0, sizeof dateFlags);
  const bool decoded = DecodeTelegram(reply, slots_, IdentificationNumber(device));
  const std::uint32_t now = GetTickCount();
  for (std::size_t n = 0; n < kValueRegisterCount; ++n) {
    if (slots_.freshFlags[n] != 0) slotsFilledAt_.values[n] = now;
    else slots_.freshFlags[n] = valueFlags[n];
  }
  for (std::size_t n = 0; n < kDateRegisterCount; ++n) {
    if (slots_.dateFreshFlags[n] != 0) slotsFilledAt_.dates[n] = now;
    else slots_.dateFreshFlags[n] = dateFlags[n];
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
    return Report(kStatusRegisterNotSupported);
  }
  const std::int16_t group = address->groupIndex;
  const std::int32_t number = address->number;
  const std::int16_t type = address->dataType;

  if (group == kGroupUnit) {
    // Unit factors are always answered from the slots, without bus traffic.
    value->int16Value = static_cast<std::int16_t>(slots_.unitFactors[number] & 0xFFFF);
    return Report(kStatusOk);
  }

  // Slots filled from another meter's reply are never fresh for this one,
  // and old ones count as handed.
  const bool sameMeter = *device == slotsDevice_;
  std::int32_t* fresh = group == kGroupTime ? slots_.dateFreshFlags : slots_.freshFlags;
  const std::uint32_t* filledAt =
      group == kGroupTime ? slotsFilledAt_.dates : slotsFilledAt_.values;
  if (sameMeter && fresh[number] != 0) {
    if (IsYoung(filledAt[number], GetTickCount())) {
      return Deliver(group, number, type, value, kKeepStatus);
    }
    fresh[number] = 0;
  }

  if (!ReadTelegram(*device, exchange_)) return 0;
  if (!sameMeter) {
    std::memset(slots_.freshFlags, 0, sizeof slots_.freshFlags);
    std::memset(slots_.dateFreshFlags, 0, sizeof slots_.dateFreshFlags);
    slotsDevice_ = *device;
  }
  // Only a verified frame of the meter just selected is decoded.
  if (!DecodeAndStamp(exchange_, *device)) {
    return Report(kStatusReadFailed);
  }
  if (fresh[number] == 0) {
    return Report(kStatusReadFailed);
  }
  return Deliver(group, number, type, value, kStatusReadFailed);
}

}  // namespace kv
