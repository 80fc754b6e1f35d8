// The registry keys and values of one class registration, in the order they
// are written. Both the Windows registry and the per-user registration file
// take exactly these.
#pragma once

#include <string>
#include <vector>

#include "com/class_registration.h"

namespace kv {

struct RegistryEntry {
  std::string key;    // below HKEY_CLASSES_ROOT, parts separated by '\'
  std::string name;   // value name; empty for the key's default value
  std::string value;
};

std::vector<RegistryEntry> RegistryEntries(const ClassRegistration& registration);

// The registration of CMBus with its server at serverPath. DllRegisterServer
// writes it; the Windows installer's registry table is made from it too.
ClassRegistration MBusClassRegistration(std::string serverPath);

// Keys that lead from a ProgID to its server.
std::string ProgIdClassKey(const std::string& progId);
std::string InprocServerKey(const std::string& classIdText);

}  // namespace kv
