// The module's lock count: one lock per living COM object, per reference held
// on the class factory and per LockServer(TRUE). DllCanUnloadNow answers S_OK
// only at zero. COM may touch the count from any thread, so the platform's
// interlocked operations keep it.
#pragma once

namespace kv {

void LockModule();
void UnlockModule();
long ModuleLockCount();

}  // namespace kv
