#include "com/mbus_object.h"

#include <memory>

#include "com/class_ids.h"
#include "com/module_lock.h"
#include "serial/com_port.h"

namespace kv {

constinit COleObjectFactory CMBus::factory{CLSID_MBus, &CMBus::CreateObject};

CCmdTarget* CMBus::CreateObject() { return new CMBus; }

// By the time the body runs, the base part and driverPart (with its register
// groups) exist. If anything below runs out of memory, the language undoes
// them in reverse order and gives the storage back; the module lock is taken
// last, so a failed creation leaves none.
CMBus::CMBus() {
  driverPart.AttachPort(std::make_unique<CComPort>());
  EnableAutomation();
  LockModule();
}

// The lock goes first; then driverPart is destroyed, which deletes the port
// and so closes it if the host left it open; then the base part.
CMBus::~CMBus() { UnlockModule(); }

std::span<const CCmdTarget::InterfaceMapEntry> CMBus::GetInterfaceMap() const {
  static constexpr InterfaceMapEntry map[] = {
      {&IID_IMBus,
       [](CCmdTarget& t) -> IUnknown* { return static_cast<CMBus&>(t).GetAutomationPart(); }},
      {&IID_IDeviceDriver,
       [](CCmdTarget& t) -> IUnknown* { return &static_cast<CMBus&>(t).driverPart; }},
      // Not in the type library and never asked for by a host: the tool's
      // --trace reaches the driver's telegram log through it.
      {&IID_IFrameTrace,
       [](CCmdTarget& t) -> IUnknown* { return &static_cast<CMBus&>(t).tracePart; }},
      // Not in the type library either: `kestrovalde scan` talks to the line
      // through the driver's port with it.
      {&IID_ILineAccess,
       [](CCmdTarget& t) -> IUnknown* { return &static_cast<CMBus&>(t).linePart; }},
  };
  return map;
}

HRESULT STDMETHODCALLTYPE FrameTracePart::SetTraceSink(TraceSink sink, void* context) {
  owner().driverPart.SetTraceSink(sink, context);
  return S_OK;
}

// CMBus has single inheritance and no virtual bases, so the member's offset
// is a constant that GCC and Clang compute reliably for this class too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
std::ptrdiff_t CMBusDriverPart::OwnerOffset() const { return offsetof(CMBus, driverPart); }
#pragma GCC diagnostic pop

}  // namespace kv
