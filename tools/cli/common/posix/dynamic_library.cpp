/*
 * Loads the driver library and finds its exports through the dl functions, and answers where the
 * running executable lies and whether a regular file exists. A handle from LoadDynamicLibrary
 * serves FindLibraryExport until UnloadDynamicLibrary closes it.
 */
#include "tools/cli/common/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace kv::cli {

const char kDriverLibraryFileName[] = "libkestrovalde.so";

const DriverExportNames kDriverExportNames = {
    "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "GetModuleInfo", "GetDeviceInfo",
};

void* LoadDynamicLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL: the library's symbols must not stand in for the tool's own.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    // Reading dlerror clears it, so it is called once and the result kept.
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "dlopen failed";
  }
  return library;
}

void* FindLibraryExport(void* library, const char* name) { return dlsym(library, name); }

void UnloadDynamicLibrary(void* library) { dlclose(library); }

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink does not terminate what it writes, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<std::size_t>(length));
  const auto slash = folder.rfind('/');
  // The slash is kept, so a file name can be appended directly: "/opt/kv/tool" gives "/opt/kv/".
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kv::cli
