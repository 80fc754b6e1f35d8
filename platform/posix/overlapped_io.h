// Overlapped operations of the layer. Nothing runs in the background: every
// pending read, write and event wait is moved on from within the Win32 calls
// (WaitForSingleObject, GetOverlappedResult and the calls on the device), and
// a wait sleeps in poll() on the devices' descriptors, or moves the virtual
// clock, until the next operation can make progress.
//
// Threads. Every function here but RunUntil is called with the layer lock
// held (layer_lock.h), and lets go of it only while it waits. A call moves on
// the operations its own thread started and those it is about (on the handle
// it was called for, or signalling the event or OVERLAPPED it waits for), but
// no other thread's: that thread may be waiting in poll() right now for the
// very bytes that a read made here would take from under it.
#pragma once

#include "comm_device.h"
#include "layer_lock.h"

namespace kv::posix {

// What a call is about, besides the operations of its own thread.
struct Concern {
  HANDLE file = nullptr;                   // the operations on this handle
  HANDLE event = nullptr;                  // the operations that signal this event
  const OVERLAPPED* overlapped = nullptr;  // the operation of this OVERLAPPED
};

// Starts `io` on `device`. TRUE: completed at once, results written. FALSE:
// GetLastError() is ERROR_IO_PENDING for a started operation, else the failure.
// On a handle without FILE_FLAG_OVERLAPPED, or without an OVERLAPPED, the
// operation runs to completion before the call returns.
BOOL StartOperation(LayerLock& lock, CommDevice& device, PendingIo io, DWORD* transferred);

// GetOverlappedResult.
BOOL OperationResult(LayerLock& lock, HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                     BOOL wait);

// WaitForSingleObject on the event `event` names.
DWORD WaitForEvent(LayerLock& lock, HANDLE event, DWORD milliseconds);

// Completes the pending operations of `file` whose kind is in `kinds`
// (bits 1 << IoKind) with `error`, before their time.
void AbortOperations(HANDLE file, unsigned kinds, DWORD error);
// Completes pending event waits of `file` with no events (SetCommMask).
void EndEventWaits(HANDLE file);

// Lets time pass until `deadline`, moving the calling thread's pending
// operations on as they become ready (Sleep). Takes the layer lock itself.
void RunUntil(Micros deadline);

// Moves the operations of the calling thread and of `concern` on as far as
// they can go without waiting.
void ProgressOperations(LayerLock& lock, const Concern& concern);

constexpr unsigned KindBit(IoKind kind) { return 1u << static_cast<unsigned>(kind); }
inline constexpr unsigned kAllKinds =
    KindBit(IoKind::kRead) | KindBit(IoKind::kWrite) | KindBit(IoKind::kWaitEvent);

}  // namespace kv::posix
