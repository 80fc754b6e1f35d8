/*
 * Looks up the module's two exports once, at construction, then makes each driver through a
 * short-lived class factory; drivers must be released before the destructor's dlclose, which may
 * unmap their code.
 */
#include "threads/loaded_module.h"

#include <dlfcn.h>

#include "com/class_ids.h"

namespace kv::test {

LoadedModule::LoadedModule() {
  module_ = dlopen(KV_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    error_ = dlerror();
    return;
  }
  getClassObject_ = reinterpret_cast<GetClassObjectFunction>(dlsym(module_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<CanUnloadNowFunction>(dlsym(module_, "DllCanUnloadNow"));
  // module_ stays set here, so the destructor still closes a library that lacks an export.
  if (!loaded()) error_ = "the module lacks DllGetClassObject or DllCanUnloadNow";
}

LoadedModule::~LoadedModule() {
  if (module_ != nullptr) dlclose(module_);
}

IDeviceDriver* LoadedModule::CreateDriver() const {
  IClassFactory* factory = nullptr;
  if (getClassObject_(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
    return nullptr;
  void* driver = nullptr;
  const HRESULT created = factory->CreateInstance(nullptr, IID_IDeviceDriver, &driver);
  // A created driver holds its own reference, so the factory is released on success and failure
  // alike.
  factory->Release();
  return created == S_OK ? static_cast<IDeviceDriver*>(driver) : nullptr;
}

}  // namespace kv::test
