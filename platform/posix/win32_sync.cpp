// Events, waits, the last error and time of the POSIX layer. The event calls
// hold the layer lock (layer_lock.h); the waits let it go while they wait.
#include <memory>

#include "clock.h"
#include "layer_lock.h"
#include "overlapped_io.h"
#include "win32_api.h"

using kv::posix::EventObject;
using kv::posix::LayerLock;

namespace {

// Per thread, as on Windows.
thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);  // named events are shared between processes; not here
    return nullptr;
  }
  auto event = std::make_unique<EventObject>(manualReset != FALSE, initialState != FALSE);
  LayerLock lock = kv::posix::LockLayer();
  DWORD error = ERROR_SUCCESS;
  HANDLE handle = kv::posix::AddObject(std::move(event), error);
  if (handle == nullptr) SetLastError(error);
  return handle;
}

BOOL WINAPI SetEvent(HANDLE event) {
  LayerLock lock = kv::posix::LockLayer();
  EventObject* found = kv::posix::Lookup<EventObject>(event);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  LayerLock lock = kv::posix::LockLayer();
  EventObject* found = kv::posix::Lookup<EventObject>(event);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->Reset();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  LayerLock lock = kv::posix::LockLayer();
  if (kv::posix::Lookup<EventObject>(object) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return kv::posix::WaitForEvent(lock, object, milliseconds);
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

void WINAPI Sleep(DWORD milliseconds) {
  kv::posix::Clock& clock = kv::posix::CurrentClock();
  clock.OnSleep(milliseconds);
  kv::posix::RunUntil(kv::posix::DeadlineAfter(clock, milliseconds));
}

// The system clock keeps no state: no lock is needed to read it.
DWORD WINAPI GetTickCount() { return kv::posix::CurrentClock().TickCount(); }
