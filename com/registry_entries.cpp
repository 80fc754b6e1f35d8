#include "com/registry_entries.h"

namespace kv {

std::string ProgIdClassKey(const std::string& progId) { return progId + "\\CLSID"; }

std::string InprocServerKey(const std::string& classIdText) {
  return "CLSID\\" + classIdText + "\\InprocServer32";
}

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

}  // namespace kv
