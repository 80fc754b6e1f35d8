// The COM entry points of the in-process server.
#include "com/class_ids.h"
#include "com/mbus_object.h"
#include "com/module_exports.h"
#include "com/module_lock.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The out pointer is already null here, so the error leaves no stale pointer behind.
  if (!IsEqualGUID(clsid, kv::CLSID_MBus)) return CLASS_E_CLASSNOTAVAILABLE;
  return kv::CMBus::factory.QueryInterface(iid, object);
}

// S_FALSE asks COM to keep the module loaded while locks are counted.
STDAPI DllCanUnloadNow() { return kv::ModuleLockCount() == 0 ? S_OK : S_FALSE; }
