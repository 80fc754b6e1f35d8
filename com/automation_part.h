// The automation part of a COM object: an IDispatch with no type information,
// no names and no members, since the class's dispatch interface declares none.
// Its IUnknown calls reach the object it belongs to.
#pragma once

#include "com/owned_part.h"
#include "com_api.h"

namespace kv {

class CCmdTarget;

class AutomationPart final : public OwnedPart<IDispatch, CCmdTarget> {
 public:
  using OwnedPart::OwnedPart;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount,
                                          LCID locale, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argumentError) override;
};

}  // namespace kv
