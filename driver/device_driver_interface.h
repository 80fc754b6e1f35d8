// IDeviceDriver: the custom COM interface through which the host talks to every
// driver object. The host calls its twelve slots by position.
#pragma once

#include <cstdint>

#include "com_api.h"
#include "driver/host_records.h"

namespace kv {

// {276E54C1-65E3-11D3-9945-444553540000}
inline constexpr IID IID_IDeviceDriver = {
    0x276E54C1, 0x65E3, 0x11D3, {0x99, 0x45, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// IUnknown fills slots 0 to 2, so the first method declared here lands in slot 3. Reordering,
// inserting or removing a virtual method would make the host call the wrong function.
struct IDeviceDriver : IUnknown {
  // On 32-bit Windows this calling convention has the callee remove its arguments from the stack,
  // so a parameter must stay in the signature even where an implementation ignores it.
  virtual std::int32_t STDMETHODCALLTYPE Initialize(std::int32_t reserved) = 0;             // 3
  virtual std::int32_t STDMETHODCALLTYPE OpenDevice(DeviceSetup* setup) = 0;                // 4
  virtual std::int32_t STDMETHODCALLTYPE GetRegisterGroups(GroupInfo** groups,
                                                           std::int16_t* count) = 0;        // 5
  virtual std::int32_t STDMETHODCALLTYPE ParseRegisterAddress(const char* text,
                                                              RegisterAddress* address) = 0;  // 6
  virtual std::int32_t STDMETHODCALLTYPE ParseDeviceAddress(const char* text,
                                                            std::int32_t* device) = 0;      // 7
  virtual std::int32_t STDMETHODCALLTYPE ReadRegister(const std::int32_t* device,
                                                      RegisterAddress* address,
                                                      RegisterValue* value) = 0;            // 8
  virtual std::int32_t STDMETHODCALLTYPE WriteRegister(std::int32_t a, std::int32_t b,
                                                       std::int32_t c) = 0;                 // 9
  virtual std::int32_t STDMETHODCALLTYPE CloseDevice(std::int32_t reserved) = 0;            // 10
  virtual const char* STDMETHODCALLTYPE GetErrorText() = 0;                                 // 11

 protected:
  // Not virtual, because a virtual destructor would take up table slots of its own. Being
  // protected, it also stops callers from deleting through the interface; they call Release
  // instead.
  ~IDeviceDriver() = default;
};

// Slot numbers, for callers that go through the table the way a C host does.
enum DeviceDriverSlot : int {
  // The values count up from 0 in declaration order, so this list has to change in step with the
  // interface above.
  kSlotQueryInterface = 0,
  kSlotAddRef,
  kSlotRelease,
  kSlotInitialize,
  kSlotOpenDevice,
  kSlotGetRegisterGroups,
  kSlotParseRegisterAddress,
  kSlotParseDeviceAddress,
  kSlotReadRegister,
  kSlotWriteRegister,
  kSlotCloseDevice,
  kSlotGetErrorText,
  // Comes right after slot 11 and therefore equals 12, the table's length.
  kDeviceDriverSlotCount
};

}  // namespace kv
