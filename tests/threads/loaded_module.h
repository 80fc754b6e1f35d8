// libkestrovalde.so loaded by path, the way a host loads it: the entry points
// are found by name and every object comes from the module's class factory.
// Programs that use this do not link the driver, so everything they call runs
// inside the shared object.
#pragma once

#include <string>

#include "com_api.h"
#include "driver/device_driver_interface.h"

namespace kv::test {

class LoadedModule {
 public:
  // dlopen(KV_MODULE_FILE); check loaded() before use.
  LoadedModule();
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return getClassObject_ != nullptr && canUnloadNow_ != nullptr; }
  const std::string& error() const { return error_; }

  // A new CMBus as IDeviceDriver, through DllGetClassObject and the factory's
  // CreateInstance; null if either fails. Safe from any thread.
  IDeviceDriver* CreateDriver() const;
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }

 private:
  using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFunction = HRESULT (*)();

  void* module_ = nullptr;
  GetClassObjectFunction getClassObject_ = nullptr;
  CanUnloadNowFunction canUnloadNow_ = nullptr;
  std::string error_;
};

}  // namespace kv::test
