// Loading a shared library and finding its exports, per platform
// (dlopen/dlsym, LoadLibraryA/GetProcAddress).
#pragma once

#include <string>

namespace kv::cli {

// File name of the driver library: "libkestrovalde.so" / "Kestrovalde.dll".
extern const char kDriverLibraryFileName[];

// The names under which the driver library exports its entry points here.
struct DriverExportNames {
  const char* dllGetClassObject;
  const char* dllCanUnloadNow;
  const char* dllRegisterServer;
  const char* getModuleInfo;
  const char* getDeviceInfo;
};
extern const DriverExportNames kDriverExportNames;

// Null on failure, with the platform's reason in *error.
void* LoadDynamicLibrary(const std::string& path, std::string* error);
void* FindLibraryExport(void* library, const char* name);
void UnloadDynamicLibrary(void* library);

// The folder of the running executable, with a trailing separator; empty if
// unknown.
std::string ExecutableFolder();

bool FileExists(const std::string& path);

}  // namespace kv::cli
