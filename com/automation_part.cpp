#include "com/automation_part.h"

#include "com/cmd_target.h"

namespace kv {

HRESULT STDMETHODCALLTYPE AutomationPart::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AutomationPart::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  // With no type information every index is out of range.
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE AutomationPart::GetIDsOfNames(REFIID, LPOLESTR*, UINT nameCount,
                                                        LCID, DISPID* ids) {
  // A caller that overlooks the error still finds no usable identifier: with nameCount 3, ids[0]
  // to ids[2] all become DISPID_UNKNOWN.
  if (ids != nullptr) {
    for (UINT i = 0; i < nameCount; ++i) ids[i] = DISPID_UNKNOWN;
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE AutomationPart::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*,
                                                 VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace kv
