// The driver library loaded the way a host loads it: found next to the tool,
// or where its COM registration says, and used only through its exports and
// the objects its class factory creates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "com/description_records.h"
#include "com_api.h"
#include "driver/device_driver_interface.h"

namespace kv::cli {

// Releases a COM interface when its holder goes.
struct ReleaseInterface {
  void operator()(IUnknown* object) const { object->Release(); }
};
using DriverPointer = std::unique_ptr<IDeviceDriver, ReleaseInterface>;

class DriverLibrary {
 public:
  // Loads `path` if it is not empty; otherwise the library next to this
  // executable, then the server registered for the ProgID "Kestrovalde.MBus".
  // Null with a reason in *error if none loads or an export is missing.
  static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string* error);

  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  // Unloads the library: release every object it made before.
  ~DriverLibrary();

  const std::string& path() const { return path_; }

  std::int32_t GetModuleInfo(ModuleInfo* record) const;
  std::int32_t GetDeviceInfo(std::int32_t index, DeviceInfo* record) const;
  HRESULT RegisterServer() const;
  HRESULT CanUnloadNow() const;

  // DllGetClassObject for CMBus, then CreateInstance for IDeviceDriver. Null
  // on failure, with the failing HRESULT in *result.
  DriverPointer CreateDriver(HRESULT* result) const;

 private:
  using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using NoArgumentFunction = HRESULT(STDAPICALLTYPE*)();
  using ModuleInfoFunction = std::int32_t(STDAPICALLTYPE*)(ModuleInfo*, std::int32_t);
  using DeviceInfoFunction = std::int32_t(STDAPICALLTYPE*)(std::int32_t, DeviceInfo*,
                                                           std::int32_t);

  DriverLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  bool FindExports(std::string* error);

  void* handle_;
  std::string path_;
  GetClassObjectFunction getClassObject_ = nullptr;
  NoArgumentFunction canUnloadNow_ = nullptr;
  NoArgumentFunction registerServer_ = nullptr;
  ModuleInfoFunction getModuleInfo_ = nullptr;
  DeviceInfoFunction getDeviceInfo_ = nullptr;
};

// Text form of an HRESULT for messages: "0x80040111".
std::string HresultText(HRESULT result);

}  // namespace kv::cli
