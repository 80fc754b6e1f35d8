// An interface of a COM object that is a part of it: it has no reference
// count of its own, and its IUnknown calls reach the object it belongs to,
// as every interface of one object must (QueryInterface on any of them finds
// all the others, and one count keeps the whole object alive).
#pragma once

#include "com_api.h"

namespace kv {

template <class Interface, class Owner>
class OwnedPart : public Interface {
 public:
  explicit OwnedPart(Owner& owner) : owner_(owner) {}
  OwnedPart(const OwnedPart&) = delete;
  OwnedPart& operator=(const OwnedPart&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return owner_.ExternalQueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.ExternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.ExternalRelease(); }

 protected:
  ~OwnedPart() = default;
  Owner& owner() const { return owner_; }

 private:
  Owner& owner_;
};

}  // namespace kv
