// DllRegisterServer: writes the registration of CMBus so that COM finds the
// server by class identifier and by ProgID.
#include "com/class_registration.h"
#include "com/module_exports.h"
#include "com/module_path.h"
#include "com/registry_entries.h"

// Installers and regsvr32 learn from the result whether registration worked.
STDAPI DllRegisterServer() {
  return kv::WriteClassRegistration(kv::MBusClassRegistration(kv::ThisModulePath()));
}
