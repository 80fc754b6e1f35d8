// COleObjectFactory: the class factory of one creatable class. It is a static
// object that lives as long as the module; a reference held on it by a client
// counts as a lock on the module, as does LockServer(TRUE).
#pragma once

#include "com/cmd_target.h"
#include "com_api.h"

namespace kv {

class COleObjectFactory final : public IClassFactory {
 public:
  // `create` allocates and constructs one object holding one reference; it
  // may raise std::bad_alloc and then leaves nothing behind.
  using CreateFunction = CCmdTarget* (*)();

  constexpr COleObjectFactory(const CLSID& clsid, CreateFunction create)
      : clsid_(clsid), create_(create) {}
  COleObjectFactory(const COleObjectFactory&) = delete;
  COleObjectFactory& operator=(const COleObjectFactory&) = delete;

  const CLSID& clsid() const { return clsid_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  CLSID clsid_;
  CreateFunction create_;
};

}  // namespace kv
