/*
 * Writes a class's entries in one call and finds a server in two steps, from ProgID to class
 * identifier and from that to the path.
 */
#include "com/class_registration.h"
#include "com/registration_file.h"
#include "com/registry_entries.h"

namespace kv {

HRESULT WriteClassRegistration(const ClassRegistration& registration) {
  // An entry without a path would name a class that nothing can load.
  if (registration.serverPath.empty()) return SELFREG_E_CLASS;
  return SetRegistrationValues(RegistryEntries(registration)) ? S_OK : SELFREG_E_CLASS;
}

std::string FindRegisteredServer(const std::string& progId) {
  const std::string classIdText = GetRegistrationValue(ProgIdClassKey(progId), "");
  if (classIdText.empty()) return {};
  return GetRegistrationValue(InprocServerKey(classIdText), "");
}

}  // namespace kv
