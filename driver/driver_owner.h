// The COM object that embeds a driver. The driver has no reference count of
// its own: its IUnknown slots reach the owner and use the owner's.
#pragma once

#include "com_api.h"

namespace kv {

class DriverOwner {
 public:
  virtual HRESULT ExternalQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG ExternalAddRef() = 0;
  virtual ULONG ExternalRelease() = 0;

 protected:
  ~DriverOwner() = default;
};

}  // namespace kv
