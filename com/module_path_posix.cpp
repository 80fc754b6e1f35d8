#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "com/module_path.h"

namespace kv {

std::string ThisModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ThisModulePath), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return {};
  }
  // The loader keeps the name as it was given to dlopen, perhaps relative.
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return {};
  return resolved;
}

}  // namespace kv
