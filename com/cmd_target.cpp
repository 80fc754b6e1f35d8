/*
 * Keeps one reference count for the whole object and resolves interface requests through the
 * derived class's map. A successful query adds a reference, and the release that brings the count
 * to zero hands over to OnFinalRelease.
 */
#include "com/cmd_target.h"

#include "win32_api.h"

namespace kv {

CCmdTarget::CCmdTarget() : automationPart_(*this) {}

CCmdTarget::~CCmdTarget() = default;

void CCmdTarget::OnFinalRelease() { delete this; }

std::span<const CCmdTarget::InterfaceMapEntry> CCmdTarget::GetInterfaceMap() const { return {}; }

IUnknown* CCmdTarget::FindInterface(REFIID iid) {
  const auto map = GetInterfaceMap();
  for (const InterfaceMapEntry& entry : map) {
    if (IsEqualGUID(iid, *entry.iid)) return entry.locate(*this);
  }
  if (IsEqualGUID(iid, IID_IUnknown)) {
    // The object's identity: one fixed pointer, whichever interface is asked.
    for (const InterfaceMapEntry& entry : map) {
      // An entry can yield null, as one backed by the automation part does before
      // EnableAutomation; the first pointer that is not null becomes the identity.
      if (IUnknown* identity = entry.locate(*this)) return identity;
    }
    return nullptr;
  }
  if (IsEqualGUID(iid, IID_IDispatch)) return GetAutomationPart();
  return nullptr;
}

HRESULT CCmdTarget::ExternalQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  IUnknown* found = FindInterface(iid);
  *object = found;
  if (found == nullptr) return E_NOINTERFACE;
  // Counted only once an interface is found, so a refused query leaves nothing to release.
  ExternalAddRef();
  return S_OK;
}

ULONG CCmdTarget::ExternalAddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG CCmdTarget::ExternalRelease() {
  // The new count is kept in a local because OnFinalRelease may delete the object; no member may
  // be touched after it.
  const auto left = static_cast<ULONG>(InterlockedDecrement(&references_));
  if (left == 0) OnFinalRelease();
  return left;
}

}  // namespace kv
