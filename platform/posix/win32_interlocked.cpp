// InterlockedIncrement and InterlockedDecrement of the POSIX layer, over
// std::atomic_ref: COM reference counts are changed from any thread.
#include <atomic>

#include "win32_api.h"

namespace {

// Win32 passes the count as volatile; the counts this layer serves are plain
// LONGs, which std::atomic_ref takes.
std::atomic_ref<LONG> Count(LONG volatile* addend) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(addend));
}

}  // namespace

LONG WINAPI InterlockedIncrement(LONG volatile* addend) { return Count(addend).fetch_add(1) + 1; }

LONG WINAPI InterlockedDecrement(LONG volatile* addend) { return Count(addend).fetch_sub(1) - 1; }
