/*
 * Writes a class's entries to HKEY_CLASSES_ROOT one value at a time, and finds a server by reading
 * the class identifier under the ProgID, then the path under that identifier. Failed reads come
 * back as empty text, which callers take as not registered.
 */
#include <windows.h>

#include "com/class_registration.h"
#include "com/registry_entries.h"

namespace kv {
namespace {

bool SetRegistryValue(const RegistryEntry& entry) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // A null name addresses the key's default value. The size includes the terminating zero, as
  // REG_SZ data requires.
  const LSTATUS status =
      RegSetValueExA(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(entry.value.c_str()),
                     static_cast<DWORD>(entry.value.size() + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

std::string GetRegistryText(const std::string& key) {
  DWORD size = 0;
  // The first call only asks for the size; the second fills the buffer and sets size to what it
  // wrote: "abc" gives 4, cut to 3 below.
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size == 0) {
    return {};
  }
  std::string text(size, '\0');
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(size > 0 ? size - 1 : 0);  // size counts the terminating zero
  return text;
}

}  // namespace

HRESULT WriteClassRegistration(const ClassRegistration& registration) {
  if (registration.serverPath.empty()) return SELFREG_E_CLASS;
  // Stops at the first failure; entries already written stay in the registry.
  for (const RegistryEntry& entry : RegistryEntries(registration)) {
    if (!SetRegistryValue(entry)) return SELFREG_E_CLASS;
  }
  return S_OK;
}

std::string FindRegisteredServer(const std::string& progId) {
  const std::string classIdText = GetRegistryText(ProgIdClassKey(progId));
  if (classIdText.empty()) return {};
  return GetRegistryText(InprocServerKey(classIdText));
}

}  // namespace kv
