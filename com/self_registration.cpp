// DllRegisterServer: writes the registration of CMBus so that COM finds the
// server by class identifier and by ProgID.
#include "com/class_ids.h"
#include "com/class_registration.h"
#include "com/module_exports.h"
#include "com/module_path.h"

// Installers and regsvr32 learn from the result whether registration worked.
STDAPI DllRegisterServer() {
  const kv::ClassRegistration registration{
      .classIdText = kv::kMBusClassIdText,
      .progId = kv::kMBusProgId,
      .typeName = kv::kMBusTypeName,
      .serverPath = kv::ThisModulePath(),
      .threadingModel = "Apartment",
  };
  return kv::WriteClassRegistration(registration);
}
