/*
 * Supplies the shared part of a driver: IUnknown calls pass to the embedding object, address texts
 * go to the group table, and each parse records its outcome in the status that GetErrorText later
 * reports. Groups live twice, in the table used for parsing and in the record array handed to the
 * host, and AddRegisterGroup extends both together.
 */
#include "driver/device_driver.h"

#include <cstring>

#include "serial/com_port.h"

namespace kv {

CDeviceDriver::CDeviceDriver() { groupTable.SetDeviceAddressRule(10, 0, 255); }

CDeviceDriver::~CDeviceDriver() {
  port.reset();  // closes the device if this driver's port opened it and it is still open
  groupInfo.reset();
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
  const auto groupCount = static_cast<std::int32_t>(groupTable.groupCount());
  // The host gets a pointer into the driver's own array, null until a group has been added; it
  // must not free it.
  if (groups != nullptr) *groups = groupInfo.get();
  if (count != nullptr) *count = static_cast<std::int16_t>(groupCount);
  return groupCount;
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::ParseRegisterAddress(const char* text,
                                                                   RegisterAddress* address) {
  if (!groupTable.ParseAddressText(text, address)) {
    status.SetCode(kStatusRegisterNotSupported);
    return 0;
  }
  status.SetCode(kStatusOk);
  return 1;
}

std::int32_t STDMETHODCALLTYPE CDeviceDriver::ParseDeviceAddress(const char* text,
                                                                 std::int32_t* device) {
  if (!groupTable.ParseDeviceNumber(text, device)) {
    status.SetCode(kStatusBadDeviceAddress);
    return 0;
  }
  status.SetCode(kStatusOk);
  return 1;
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

// The nonzero flag resets the status, so a second call in a row returns the message for OK.
const char* STDMETHODCALLTYPE CDeviceDriver::GetErrorText() { return status.GetText(1); }

int CDeviceDriver::AddRegisterGroup(const char* name, std::int32_t typeMask,
                                    std::int32_t flags) {
  // A refusal by the table leaves the record array untouched, which keeps both at the same count.
  if (!groupTable.AppendGroup(name, typeMask, flags)) return 0;
  const std::uint32_t count = groupTable.groupCount();
  auto records = std::make_unique<GroupInfo[]>(count);  // value-initialised: all zero
  // The count already includes the new group, so count - 1 old records are copied. The old array
  // is freed below, which ends the validity of pointers GetRegisterGroups gave out earlier.
  if (groupInfo) std::memcpy(records.get(), groupInfo.get(), (count - 1) * sizeof(GroupInfo));
  GroupInfo& added = records[count - 1];
  // Names are cut to 31 bytes; the zeroed record supplies the terminator.
  std::strncpy(added.name, name, kGroupInfoNameSize - 1);
  added.zero = 0;
  added.maxValue = 255;
  added.flags = flags;
  added.typeMask = typeMask;
  added.typeMask2 = typeMask;
  groupInfo = std::move(records);
  return 1;
}

}  // namespace kv
