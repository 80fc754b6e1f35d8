// CCmdTarget: the base of this library's COM objects. It keeps the object's
// one reference count, answers QueryInterface from the derived class's
// interface map (in the map's order, then IUnknown and IDispatch) and owns the
// automation part. Every interface of the object, embedded drivers included,
// forwards its IUnknown calls here.
//
// DriverOwner is the first base, so an owner found at (driver - OwnerOffset)
// is this object's start.
#pragma once

#include <span>

#include "com/automation_part.h"
#include "com_api.h"
#include "driver/driver_owner.h"

namespace kv {

class CCmdTarget : public DriverOwner {
 public:
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  HRESULT ExternalQueryInterface(REFIID iid, void** object) override;
  ULONG ExternalAddRef() override;
  ULONG ExternalRelease() override;

 protected:
  // One interface the object answers with. `locate` returns the interface
  // pointer for `iid`; every interface derives from IUnknown alone, so that
  // pointer is also the interface's IUnknown.
  struct InterfaceMapEntry {
    const IID* iid;
    IUnknown* (*locate)(CCmdTarget& target);
  };

  // The object starts with one reference, its creator's.
  CCmdTarget();
  virtual ~CCmdTarget();

  // Runs when the last reference is released: deletes the object.
  virtual void OnFinalRelease();
  // The derived class's interfaces, looked up in this order.
  virtual std::span<const InterfaceMapEntry> GetInterfaceMap() const;

  // Makes the automation part answer IDispatch (and map entries that use it).
  void EnableAutomation() { automationEnabled_ = true; }
  IDispatch* GetAutomationPart() { return automationEnabled_ ? &automationPart_ : nullptr; }

 private:
  IUnknown* FindInterface(REFIID iid);

  // Changed with the interlocked operations: COM lets any thread AddRef and
  // Release an interface.
  LONG references_ = 1;
  bool automationEnabled_ = false;
  AutomationPart automationPart_;
};

}  // namespace kv
