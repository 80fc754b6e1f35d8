// Self-registration: the facts by which COM (or, off Windows, our own loader)
// finds an in-process server by class identifier and by ProgID.
//
// On Windows they go to HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                    (default) = type name
//   CLSID\{clsid}\InprocServer32     (default) = server path, ThreadingModel
//   CLSID\{clsid}\ProgID             (default) = ProgID
//   <ProgID>                         (default) = type name
//   <ProgID>\CLSID                   (default) = {clsid}
// Elsewhere the same keys and values go to the per-user registration file
// (see registration_file.h).
#pragma once

#include <string>

#include "com_api.h"

namespace kv {

struct ClassRegistration {
  std::string classIdText;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string progId;
  std::string typeName;
  std::string serverPath;
  std::string threadingModel;
};

// S_OK once every key and value is written; SELFREG_E_CLASS if any write fails.
HRESULT WriteClassRegistration(const ClassRegistration& registration);

// The server path registered for a ProgID, or empty if there is none.
std::string FindRegisteredServer(const std::string& progId);

}  // namespace kv
