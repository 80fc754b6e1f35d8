#include "driver/device_driver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>

#include "serial/com_port.h"

namespace kv {

// The driver object's layout: its fields follow the virtual table in this
// order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct DeviceDriverLayout {
  static constexpr std::array kOffsets = {
      offsetof(CDeviceDriver, noPort_),  offsetof(CDeviceDriver, groupTable_), offsetof(CDeviceDriver, groupInfo_),
      offsetof(CDeviceDriver, rtsMode_), offsetof(CDeviceDriver, port_),       offsetof(CDeviceDriver, status_),
      offsetof(CDeviceDriver, timeout_)};
  static_assert(kOffsets[0] == sizeof(void*));
  static_assert(std::ranges::adjacent_find(kOffsets, std::greater_equal<>{}) == kOffsets.end());
};
#pragma GCC diagnostic pop

CDeviceDriver::CDeviceDriver() { groupTable_.SetDeviceAddressRule(10, 0, 255); }

CDeviceDriver::~CDeviceDriver() {
  port_.reset();  // closes the device if this driver's port opened it and it is still open
  groupInfo_.reset();
}

void CDeviceDriver::AttachPort(std::unique_ptr<CComPort> port) {
  port_ = std::move(port);
  noPort_ = 0;
}

DriverOwner* CDeviceDriver::Owner() {
  // The cast adjusts nothing itself: with an offset of 16, the owner is taken to start exactly 16
  // bytes before this object.
  return reinterpret_cast<DriverOwner*>(reinterpret_cast<char*>(this) - OwnerOffset());
}

HRESULT STDMETHODCALLTYPE CDeviceDriver::QueryInterface(REFIID iid, void** object) {
  return Owner()->ExternalQueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE CDeviceDriver::AddRef() { return Owner()->ExternalAddRef(); }

ULONG STDMETHODCALLTYPE CDeviceDriver::Release() { return Owner()->ExternalRelease(); }

std::int32_t STDMETHODCALLTYPE CDeviceDriver::Initialize(std::int32_t) { return 1; }

std::int32_t STDMETHODCALLTYPE CDeviceDriver::GetRegisterGroups(GroupInfo** groups,
                                                                std::int16_t* count) {
  const auto groupCount = static_cast<std::int32_t>(groupTable_.groupCount());
  if (groups != nullptr) *groups = groupInfo_.get();
  if (count != nullptr) *count = static_cast<std::int16_t>(groupCount);
  return groupCount;
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::ParseRegisterAddress(const char* text,
                                                                   RegisterAddress* address) {
  return Report(groupTable_.ParseAddressText(text, address) ? kStatusOk : kStatusRegisterNotSupported);
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::ParseDeviceAddress(const char* text,
                                                                 std::int32_t* device) {
  return Report(groupTable_.ParseDeviceNumber(text, device) ? kStatusOk : kStatusBadDeviceAddress);
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::ReadRegister(const std::int32_t*,
                                                           RegisterAddress*, RegisterValue*) {
  // Reports success without filling the value, so a driver that really reads has to override this.
  return 1;
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::WriteRegister(std::int32_t, std::int32_t,
                                                            std::int32_t) {
  return 1;
}

const char* STDMETHODCALLTYPE CDeviceDriver::GetErrorText() { return status_.GetText(1); }

int CDeviceDriver::AddRegisterGroup(const char* name, std::int32_t typeMask,
                                    std::int32_t flags) {
  if (!groupTable_.AppendGroup(name, typeMask, flags)) return 0;
  const std::uint32_t count = groupTable_.groupCount();
  auto records = std::make_unique<GroupInfo[]>(count);  // value-initialised: all zero
  if (groupInfo_) std::memcpy(records.get(), groupInfo_.get(), (count - 1) * sizeof(GroupInfo));
  GroupInfo& added = records[count - 1];
  std::strncpy(added.name, name, kGroupInfoNameSize - 1);
  added.zero = 0;
  added.maxValue = 255;
  added.flags = flags;
  added.typeMask = typeMask;
  added.typeMask2 = typeMask;
  groupInfo_ = std::move(records);
  return 1;
}

}  // namespace kv
