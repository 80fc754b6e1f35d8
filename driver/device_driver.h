// CDeviceDriver: the generic implementation of IDeviceDriver from which the
// concrete drivers derive. It holds the serial port, the line settings taken
// from the host, the register groups and the last status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/device_driver_interface.h"
#include "driver/driver_owner.h"
#include "driver/driver_status.h"
#include "driver/register_groups.h"

namespace kv {

class CDeviceDriver : public IDeviceDriver {
 public:
  CDeviceDriver();

  // IUnknown, forwarded to the owning COM object found by OwnerOffset.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  std::int32_t STDMETHODCALLTYPE Initialize(std::int32_t reserved) override;
  std::int32_t STDMETHODCALLTYPE GetRegisterGroups(GroupInfo** groups,
                                                   std::int16_t* count) override;
  std::int32_t STDMETHODCALLTYPE ParseRegisterAddress(const char* text,
                                                      RegisterAddress* address) override;
  std::int32_t STDMETHODCALLTYPE ParseDeviceAddress(const char* text,
                                                    std::int32_t* device) override;
  std::int32_t STDMETHODCALLTYPE ReadRegister(const std::int32_t* device,
                                              RegisterAddress* address,
                                              RegisterValue* value) override;
  std::int32_t STDMETHODCALLTYPE WriteRegister(std::int32_t a, std::int32_t b,
                                               std::int32_t c) override;
  const char* STDMETHODCALLTYPE GetErrorText() override;

  // Distance in bytes from the start of the owning object to this driver. The
  // owner's DriverOwner part must sit at the owner's start.
  virtual std::ptrdiff_t OwnerOffset() const = 0;
  virtual ~CDeviceDriver();

  CDeviceDriver(const CDeviceDriver&) = delete;
  CDeviceDriver& operator=(const CDeviceDriver&) = delete;

  // For derived drivers' constructors: a group and its GroupInfo record.
  int AddRegisterGroup(const char* name, std::int32_t typeMask, std::int32_t flags);

  // State, in the order the driver object keeps it.
  std::int32_t noPort = 0;
  RegisterGroupTable groupTable;
  std::unique_ptr<GroupInfo[]> groupInfo;
  std::int32_t rtsMode = 0;
  DriverStatus status;
  std::int32_t timeout = -1;

 protected:
  DriverOwner* Owner();
};

}  // namespace kv
