/*
 * Wraps the Win32 calls for loading a DLL and finding files; paths go through the ANSI variants.
 * The void* from LoadDynamicLibrary is the module handle the other two library functions take, and
 * exports found in it must not be used once it is unloaded.
 */
#include "tools/cli/common/dynamic_library.h"

#include <windows.h>

namespace kv::cli {

const char kDriverLibraryFileName[] = "Kestrovalde.dll";

// The description functions exist only under their decorated names.
const DriverExportNames kDriverExportNames = {
    "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "_GetModuleInfo@8",
    "_GetDeviceInfo@12",
};

void* LoadDynamicLibrary(const std::string& path, std::string* error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr && error != nullptr) {
    *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void*>(library);
}

void* FindLibraryExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadDynamicLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string ExecutableFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length equal to MAX_PATH means the path was cut off, so no folder is given.
  if (length == 0 || length >= MAX_PATH) return {};
  std::string folder(path, length);
  const auto separator = folder.find_last_of("\\/");
  // Keeps the trailing separator, so a file name can be appended directly: "C:\kv\a.exe" gives
  // "C:\kv\".
  return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace kv::cli
