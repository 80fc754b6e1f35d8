// The communications calls of the POSIX layer: line settings, event mask,
// time-outs, queues and modem-control lines. Each holds the layer lock
// (layer_lock.h).
#include "layer_lock.h"
#include "overlapped_io.h"
#include "win32_api.h"

using kv::posix::Call;
using kv::posix::CommDevice;

namespace {

// Runs `body` on the device of `file`: an unknown handle fails with
// ERROR_INVALID_HANDLE, an injected fault replaces the body, and the call is
// logged on devices that keep a log.
template <typename Body>
BOOL CommCall(HANDLE file, Call call, DWORD argument, Body body) {
  kv::posix::LayerLock lock = kv::posix::LockLayer();
  // An unknown handle fails before any pending operation is moved on. The pointer is only compared
  // with null here and not kept.
  if (kv::posix::Lookup<CommDevice>(file) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Pending operations go forward before the body runs, so PurgeComm, for one, aborts only what is
  // still unfinished at this point.
  kv::posix::ProgressOperations(lock, kv::posix::Concern{.file = file});
  // Looked up after the progress, which may have let the lock go for a drain.
  CommDevice* device = kv::posix::Lookup<CommDevice>(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // With a fault in hand the body never starts: a faulted SetCommMask leaves the mask, the history
  // and the pending waits as they were.
  DWORD error = device->TakeFault(call);
  if (error == ERROR_SUCCESS) error = body(*device);
  // Success and failure are both recorded, under the code the caller will see. The two handle
  // failures above return without a record, since there is no device to hold one.
  device->Record(call, argument, error, 0);
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL WINAPI SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) {
  // Both sizes reach the device, but only inQueue goes into the log as the argument.
  return CommCall(file, Call::kSetupComm, inQueue,
                  [&](CommDevice& d) { return d.SetupQueues(inQueue, outQueue); });
}

BOOL WINAPI GetCommState(HANDLE file, LPDCB dcb) {
  return CommCall(file, Call::kGetCommState, 0, [&](CommDevice& d) {
    // The null test sits inside the body, so a bad handle is reported ahead of it and an injected
    // fault takes its place.
    return dcb == nullptr ? ERROR_INVALID_PARAMETER : d.GetState(*dcb);
  });
}

BOOL WINAPI SetCommState(HANDLE file, LPDCB dcb) {
  return CommCall(file, Call::kSetCommState, 0, [&](CommDevice& d) {
    return dcb == nullptr ? ERROR_INVALID_PARAMETER : d.SetState(*dcb);
  });
}

BOOL WINAPI GetCommMask(HANDLE file, LPDWORD eventMask) {
  return CommCall(file, Call::kGetCommMask, 0, [&](CommDevice& d) {
    if (eventMask == nullptr) return ERROR_INVALID_PARAMETER;
    *eventMask = d.eventMask;
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI SetCommMask(HANDLE file, DWORD eventMask) {
  return CommCall(file, Call::kSetCommMask, eventMask, [&](CommDevice& d) {
    d.eventMask = eventMask;
    // The history goes with the old mask, so nothing noted before this call is left in it.
    d.eventHistory = 0;
    // As on Windows, a pending WaitCommEvent ends at once, reporting no event.
    kv::posix::EndEventWaits(file);
    return ERROR_SUCCESS;
  });
}

// An event wait may stay pending, so it goes to StartOperation with the lock instead of through
// CommCall.
BOOL WINAPI WaitCommEvent(HANDLE file, LPDWORD eventMask, LPOVERLAPPED overlapped) {
  kv::posix::LayerLock lock = kv::posix::LockLayer();
  CommDevice* device = kv::posix::Lookup<CommDevice>(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (eventMask == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  kv::posix::PendingIo io;
  io.kind = kv::posix::IoKind::kWaitEvent;
  io.file = file;
  io.overlapped = overlapped;
  // The fired events are delivered through this pointer, which is why no byte count is passed
  // below. For a wait left pending, the caller must keep eventMask and overlapped alive until it
  // ends.
  io.eventMask = eventMask;
  return kv::posix::StartOperation(lock, *device, io, nullptr);
}

BOOL WINAPI GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  return CommCall(file, Call::kGetCommTimeouts, 0, [&](CommDevice& d) {
    if (timeouts == nullptr) return ERROR_INVALID_PARAMETER;
    *timeouts = d.timeouts;
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  return CommCall(file, Call::kSetCommTimeouts, 0, [&](CommDevice& d) {
    if (timeouts == nullptr) return ERROR_INVALID_PARAMETER;
    // {MAXDWORD, MAXDWORD, MAXDWORD} is the one combination Windows refuses.
    if (timeouts->ReadIntervalTimeout == MAXDWORD &&
        timeouts->ReadTotalTimeoutMultiplier == MAXDWORD &&
        timeouts->ReadTotalTimeoutConstant == MAXDWORD)
      return ERROR_INVALID_PARAMETER;
    // A refused call leaves the earlier time-outs in force. {MAXDWORD, 0, 30} gets this far,
    // because all three values must be MAXDWORD for a refusal.
    d.timeouts = *timeouts;
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI PurgeComm(HANDLE file, DWORD flags) {
  return CommCall(file, Call::kPurgeComm, flags, [&](CommDevice& d) {
    constexpr DWORD kKnown = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    // One unknown bit refuses the whole call before anything is aborted or cleared, even beside
    // known bits.
    if ((flags & ~kKnown) != 0) return ERROR_INVALID_PARAMETER;
    unsigned kinds = 0;
    // PURGE_RXABORT | PURGE_RXCLEAR selects reads only, and PURGE_RXCLEAR alone leaves kinds at 0,
    // so nothing is aborted. A pending WaitCommEvent is of neither kind and is not selected.
    if ((flags & PURGE_RXABORT) != 0) kinds |= kv::posix::KindBit(kv::posix::IoKind::kRead);
    if ((flags & PURGE_TXABORT) != 0) kinds |= kv::posix::KindBit(kv::posix::IoKind::kWrite);
    if (kinds != 0) kv::posix::AbortOperations(file, kinds, ERROR_OPERATION_ABORTED);
    return d.Purge(flags);
  });
}

BOOL WINAPI ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT stat) {
  return CommCall(file, Call::kClearCommError, 0, [&](CommDevice& d) {
    // The results go to locals first, so the caller may pass null for either pointer, and a
    // failure leaves both outputs untouched.
    DWORD lineErrors = 0;
    COMSTAT status{};
    const DWORD error = d.ClearError(lineErrors, status);
    if (error != ERROR_SUCCESS) return error;
    if (errors != nullptr) *errors = lineErrors;
    if (stat != nullptr) *stat = status;
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI EscapeCommFunction(HANDLE file, DWORD function) {
  return CommCall(file, Call::kEscapeCommFunction, function,
                  [&](CommDevice& d) { return d.Escape(function); });
}
