#include "tools/cli/common/driver_library.h"

#include <cstdio>

#include "com/class_ids.h"
#include "com/class_registration.h"
#include "tools/cli/common/dynamic_library.h"

namespace kv::cli {
namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* error) {
  void* address = FindLibraryExport(library, name);
  if (address == nullptr) {
    if (error != nullptr) *error = std::string("export ") + name + " not found";
    return false;
  }
  *function = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  std::string chosen = path;
  if (chosen.empty()) {
    const std::string beside = ExecutableFolder() + kDriverLibraryFileName;
    chosen = FileExists(beside) ? beside : FindRegisteredServer(kMBusProgId);
  }
  if (chosen.empty()) {
    if (error != nullptr) {
      *error = std::string(kDriverLibraryFileName) + " is not next to the tool and " +
               kMBusProgId + " is not registered";
    }
    return nullptr;
  }
  void* handle = LoadDynamicLibrary(chosen, error);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<DriverLibrary> library(new DriverLibrary(handle, chosen));
  if (!library->FindExports(error)) return nullptr;
  return library;
}

DriverLibrary::~DriverLibrary() { UnloadDynamicLibrary(handle_); }

bool DriverLibrary::FindExports(std::string* error) {
  const DriverExportNames& names = kDriverExportNames;
  return Resolve(handle_, names.dllGetClassObject, &getClassObject_, error) &&
         Resolve(handle_, names.dllCanUnloadNow, &canUnloadNow_, error) &&
         Resolve(handle_, names.dllRegisterServer, &registerServer_, error) &&
         Resolve(handle_, names.getModuleInfo, &getModuleInfo_, error) &&
         Resolve(handle_, names.getDeviceInfo, &getDeviceInfo_, error);
}

std::int32_t DriverLibrary::GetModuleInfo(ModuleInfo* record) const {
  return getModuleInfo_(record, sizeof *record);
}

std::int32_t DriverLibrary::GetDeviceInfo(std::int32_t index, DeviceInfo* record) const {
  return getDeviceInfo_(index, record, sizeof *record);
}

HRESULT DriverLibrary::RegisterServer() const { return registerServer_(); }

HRESULT DriverLibrary::CanUnloadNow() const { return canUnloadNow_(); }

DriverPointer DriverLibrary::CreateDriver(HRESULT* result) const {
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject_(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  void* driver = nullptr;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IID_IDeviceDriver, &driver);
    factory->Release();
  }
  if (result != nullptr) *result = hr;
  return DriverPointer(SUCCEEDED(hr) ? static_cast<IDeviceDriver*>(driver) : nullptr);
}

std::string HresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace kv::cli
