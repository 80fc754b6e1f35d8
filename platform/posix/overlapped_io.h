// Overlapped operations of the layer. Nothing runs in the background: every
// pending read, write and event wait is moved on from within the Win32 calls
// (WaitForSingleObject, GetOverlappedResult and the calls on the device), and
// a wait sleeps in poll() on the devices' descriptors, or moves the virtual
// clock, until the next operation can make progress.
#pragma once

#include "comm_device.h"

namespace kv::posix {

// Starts `io` on `device`. TRUE: completed at once, results written. FALSE:
// GetLastError() is ERROR_IO_PENDING for a started operation, else the failure.
// On a handle without FILE_FLAG_OVERLAPPED, or without an OVERLAPPED, the
// operation runs to completion before the call returns.
BOOL StartOperation(CommDevice& device, PendingIo io, DWORD* transferred);

// GetOverlappedResult.
BOOL OperationResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);

// WaitForSingleObject on an event.
DWORD WaitForEvent(EventObject& event, DWORD milliseconds);

// Completes the pending operations of `file` whose kind is in `kinds`
// (bits 1 << IoKind) with `error`, before their time.
void AbortOperations(HANDLE file, unsigned kinds, DWORD error);
// Completes pending event waits of `file` with no events (SetCommMask).
void EndEventWaits(HANDLE file);

// Lets time pass until `deadline`, moving pending operations on as they become
// ready (Sleep).
void RunUntil(Micros deadline);

// Moves every pending operation on as far as it can go without waiting.
void ProgressOperations();

constexpr unsigned KindBit(IoKind kind) { return 1u << static_cast<unsigned>(kind); }
inline constexpr unsigned kAllKinds =
    KindBit(IoKind::kRead) | KindBit(IoKind::kWrite) | KindBit(IoKind::kWaitEvent);

}  // namespace kv::posix
