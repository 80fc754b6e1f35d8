#include "com/class_factory.h"

#include <new>

#include "com/module_lock.h"

namespace kv {

HRESULT STDMETHODCALLTYPE COleObjectFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

// The factory is static: its count is the module's lock count, and the
// numbers returned are informative only, as COM allows.
ULONG STDMETHODCALLTYPE COleObjectFactory::AddRef() {
  LockModule();
  return 2;
}

ULONG STDMETHODCALLTYPE COleObjectFactory::Release() {
  UnlockModule();
  return 1;
}

HRESULT STDMETHODCALLTYPE COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  CCmdTarget* target = nullptr;
  // The COM boundary: an exhausted heap becomes E_OUTOFMEMORY for the
  // client. The object's constructor has already undone whatever it built.
  try {
    target = create_();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Hand over the interface asked for, then drop the creator's reference: an
  // interface the object lacks leaves nothing alive.
  const HRESULT result = target->ExternalQueryInterface(iid, object);
  target->ExternalRelease();
  return result;
}

HRESULT STDMETHODCALLTYPE COleObjectFactory::LockServer(BOOL lock) {
  if (lock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace kv
