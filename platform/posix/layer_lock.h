// The one lock of the POSIX layer. KERNEL32 is safe for calls from any
// thread, so this layer is too: each of its Win32 functions holds this lock
// for the whole call, and lets go of it only while it waits (in poll() on the
// devices' descriptors, asleep, or for a transmitter to drain), so that a
// thread blocked on its own line never holds up another thread's line. The
// handle table, the pending overlapped operations and the state of every
// device and event are read and changed only with the lock held.
//
// The lock is the platform's own, as the kernel's locks are on Windows: the
// driver above takes none.
#pragma once

#include <mutex>

namespace kv::posix {

using LayerLock = std::unique_lock<std::mutex>;

// Takes the lock; it is not recursive, so a function that holds it calls only
// the layer's inner functions, never another Win32 function of the layer
// (GetLastError and SetLastError excepted: the last error is per thread).
LayerLock LockLayer();

}  // namespace kv::posix
