/*
 * Finds the module by an address inside it, then reads its path into a growing buffer.
 */
#include <windows.h>

#include "com/module_path.h"

namespace kv {

std::string ThisModulePath() {
  HMODULE module = nullptr;
  // The reference count stays unchanged, so no FreeLibrary is owed.
  const auto flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&ThisModulePath), &module)) return {};
  // GetModuleFileNameA truncates silently: grow until the path fits.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means truncation; sizes run 260, 520 and so on to 33280,
    // the last one tried.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace kv
