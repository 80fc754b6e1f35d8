/*
 * Keeps the module's lock count through interlocked calls on one shared variable.
 */
#include <windows.h>

#include "com/module_lock.h"

namespace kv {
namespace {
volatile LONG lockCount = 0;
}  // namespace

void LockModule() { InterlockedIncrement(&lockCount); }
void UnlockModule() { InterlockedDecrement(&lockCount); }
// Swapping 0 for 0 changes nothing and returns the current value atomically.
long ModuleLockCount() { return InterlockedCompareExchange(&lockCount, 0, 0); }

}  // namespace kv
