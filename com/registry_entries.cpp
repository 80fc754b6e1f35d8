/*
 * Expands one class registration into a flat list of key, name and value entries. Two small key
 * builders spell the ProgID and server keys in one place for both the list and anyone who looks a
 * class up.
 */
#include "com/registry_entries.h"

#include <utility>

#include "com/class_ids.h"

namespace kv {

std::string ProgIdClassKey(const std::string& progId) { return progId + "\\CLSID"; }

std::string InprocServerKey(const std::string& classIdText) {
  return "CLSID\\" + classIdText + "\\InprocServer32";
}

// The last entry leads from the ProgID to the class identifier, whose InprocServer32 entry holds
// the server path.
std::vector<RegistryEntry> RegistryEntries(const ClassRegistration& r) {
  const std::string classKey = "CLSID\\" + r.classIdText;
  return {
      {classKey, "", r.typeName},
      {InprocServerKey(r.classIdText), "", r.serverPath},
      {InprocServerKey(r.classIdText), "ThreadingModel", r.threadingModel},
      {classKey + "\\ProgID", "", r.progId},
      {r.progId, "", r.typeName},
      {ProgIdClassKey(r.progId), "", r.classIdText},
  };
}

ClassRegistration MBusClassRegistration(std::string serverPath) {
  return {
      .classIdText = kMBusClassIdText,
      .progId = kMBusProgId,
      .typeName = kMBusTypeName,
      .serverPath = std::move(serverPath),
      .threadingModel = "Apartment",
  };
}

}  // namespace kv
