/*
 * Keeps the module's lock count in an atomic, so concurrent changes are not lost.
 */
#include <atomic>

#include "com/module_lock.h"

namespace kv {
namespace {
std::atomic<long> lockCount{0};
}  // namespace

void LockModule() { lockCount.fetch_add(1); }
void UnlockModule() { lockCount.fetch_sub(1); }
long ModuleLockCount() { return lockCount.load(); }

}  // namespace kv
