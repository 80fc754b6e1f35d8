// CMBus: the one creatable COM class of the library. It holds the meter
// driver as `driverPart`, hands that out as its IDeviceDriver and lends it its
// reference count; it also answers IMBus with an empty automation part.
#pragma once

#include <cstddef>
#include <span>

#include "com/class_factory.h"
#include "com/cmd_target.h"
#include "com/line_access_part.h"
#include "com/owned_part.h"
#include "driver/frame_trace.h"
#include "meter/mbus_driver.h"

namespace kv {

// The meter driver as it lives inside a CMBus: it knows where its owner is.
class CMBusDriverPart final : public CMBusDriver {
 public:
  CMBusDriverPart() = default;
  ~CMBusDriverPart() override = default;
  std::ptrdiff_t OwnerOffset() const override;
};

class CMBus;

// The telegram trace of one object, for diagnostic tools. It shares the
// object's reference count, as every interface of a CMBus does.
class FrameTracePart final : public OwnedPart<IFrameTrace, CMBus> {
 public:
  using OwnedPart::OwnedPart;
  HRESULT STDMETHODCALLTYPE SetTraceSink(TraceSink sink, void* context) override;
};

class CMBus final : public CCmdTarget {
 public:
  // The class factory for CLSID_MBus; it lives as long as the module.
  static COleObjectFactory factory;

  // Allocates and constructs one object holding one reference.
  static CCmdTarget* CreateObject();

  CMBusDriverPart driverPart;
  FrameTracePart tracePart{*this};
  LineAccessPart linePart{*this};

 protected:
  std::span<const InterfaceMapEntry> GetInterfaceMap() const override;

 private:
  CMBus();
  ~CMBus() override;
};

}  // namespace kv
