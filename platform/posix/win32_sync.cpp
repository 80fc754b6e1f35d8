// Events, waits, the last error and time of the POSIX layer.
#include <memory>

#include "clock.h"
#include "overlapped_io.h"
#include "win32_api.h"

using kv::posix::EventObject;

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);  // named events are shared between processes; not here
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  HANDLE handle = kv::posix::AddObject(
      std::make_unique<EventObject>(manualReset != FALSE, initialState != FALSE), error);
  if (handle == nullptr) SetLastError(error);
  return handle;
}

BOOL WINAPI SetEvent(HANDLE event) {
  EventObject* found = kv::posix::Lookup<EventObject>(event);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  EventObject* found = kv::posix::Lookup<EventObject>(event);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->Reset();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  EventObject* event = kv::posix::Lookup<EventObject>(object);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return kv::posix::WaitForEvent(*event, milliseconds);
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

void WINAPI Sleep(DWORD milliseconds) {
  kv::posix::Clock& clock = kv::posix::CurrentClock();
  clock.OnSleep(milliseconds);
  kv::posix::RunUntil(kv::posix::DeadlineAfter(clock, milliseconds));
}

DWORD WINAPI GetTickCount() { return kv::posix::CurrentClock().TickCount(); }
