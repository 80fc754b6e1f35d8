#include "overlapped_io.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

namespace kv::posix {

namespace {

// Internal holds NTSTATUS-like values, so that a caller testing for
// STATUS_PENDING sees what it would on Windows; failures keep their Win32 code.
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kFailureTag = 0xE0000000u;

ULONG_PTR EncodeStatus(DWORD error) { return error == ERROR_SUCCESS ? 0 : (kFailureTag | error); }
DWORD DecodeStatus(ULONG_PTR status) {
  return status == 0 ? ERROR_SUCCESS : static_cast<DWORD>(status & ~kFailureTag);
}

// A pending operation, the thread that started it, and what happens to it
// while a thread drains its transmitter with the lock let go: it stays in the
// list, nobody else moves it on, and an abort meanwhile is kept for the
// drainer to carry out.
struct PendingOperation {
  PendingIo io;
  std::thread::id owner;
  bool draining = false;
  DWORD abortError = ERROR_SUCCESS;
};

std::vector<std::unique_ptr<PendingOperation>>& Pending() {
  static std::vector<std::unique_ptr<PendingOperation>> pending;
  return pending;
}

bool Concerns(const PendingOperation& op, const Concern& concern) {
  if (op.owner == std::this_thread::get_id()) return true;
  if (concern.file != nullptr && op.io.file == concern.file) return true;
  if (concern.overlapped != nullptr && op.io.overlapped == concern.overlapped) return true;
  return concern.event != nullptr && op.io.overlapped->hEvent == concern.event;
}

Call CallOf(IoKind kind) {
  switch (kind) {
    case IoKind::kRead: return Call::kReadFile;
    case IoKind::kWrite: return Call::kWriteFile;
    case IoKind::kWaitEvent: return Call::kWaitCommEvent;
  }
  return Call::kReadFile;
}

void SignalEvent(HANDLE handle) {
  if (EventObject* event = Lookup<EventObject>(handle)) event->Set();
}

// Writes the results where Win32 puts them and wakes the waiters.
void Finish(CommDevice& device, PendingIo& io) {
  if (io.completedAt == 0) io.completedAt = device.clock().Now();
  // A cancelled or failed wait reports nothing: the mask is left as it was.
  if (io.kind == IoKind::kWaitEvent && io.eventMask != nullptr && io.error == ERROR_SUCCESS)
    *io.eventMask = io.firedEvents;
  if (io.kind == IoKind::kWrite && io.error == ERROR_SUCCESS) {
    device.eventHistory |= EV_TXEMPTY;
    device.Transmitted(io);
  }
  io.overlapped->InternalHigh = io.done;
  io.overlapped->Internal = EncodeStatus(io.error);
  device.RecordCompletion(io);
  SignalEvent(io.overlapped->hEvent);
}

// An operation whose handle another thread closed while it was out of reach:
// it ends as CloseHandle ends operations, aborted, with nothing moved.
void FinishOrphan(PendingIo& io) {
  io.overlapped->InternalHigh = 0;
  io.overlapped->Internal = EncodeStatus(ERROR_OPERATION_ABORTED);
  SignalEvent(io.overlapped->hEvent);
}

// Ends `io` before its time with `error`.
void Abort(PendingIo& io, DWORD error) {
  CommDevice* device = Lookup<CommDevice>(io.file);
  if (device == nullptr) {
    FinishOrphan(io);
    return;
  }
  io.error = error;
  if (io.kind != IoKind::kWaitEvent) device->Abandon(io);
  Finish(*device, io);
}

enum class StepOutcome { kPending, kCompleted, kDrain };

// One step for one operation. kDrain: a write waits for its transmitter
// (PendingIo::drainFd), which the caller drains with the lock let go.
StepOutcome Step(CommDevice& device, PendingIo& io) {
  if (io.kind != IoKind::kWaitEvent) {
    if (!device.Advance(io)) return io.drainFd >= 0 ? StepOutcome::kDrain : StepOutcome::kPending;
    if (io.error == ERROR_SUCCESS) io.error = device.TakeCompletionFault(CallOf(io.kind));
    return StepOutcome::kCompleted;
  }
  const DWORD fired = (device.PresentEvents() | device.eventHistory) & device.eventMask;
  if (fired == 0) {
    // No event can come from a line that has gone; waiting would never end.
    io.error = device.LineError();
    return io.error != ERROR_SUCCESS ? StepOutcome::kCompleted : StepOutcome::kPending;
  }
  device.eventHistory &= ~fired;
  io.firedEvents = fired;
  io.error = device.TakeCompletionFault(Call::kWaitCommEvent);
  return StepOutcome::kCompleted;
}

// Waits, with the lock let go, until the transmitter `io` writes to has sent
// its last bits. The descriptor, not the device, is kept meanwhile: another
// thread may close the handle, and the device with it.
void Drain(LayerLock& lock, PendingIo& io) {
  const int fd = io.drainFd;
  io.drainFd = -1;
  lock.unlock();
  while (ioctl(fd, TCSBRK, 1) != 0 && errno == EINTR) {
  }
  lock.lock();
  io.drained = true;
}

std::unique_ptr<PendingOperation> TakePending(std::size_t index) {
  auto& pending = Pending();
  std::unique_ptr<PendingOperation> op = std::move(pending[index]);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
  return op;
}

std::unique_ptr<PendingOperation>* FindPending(const OVERLAPPED* overlapped) {
  for (auto& op : Pending())
    if (op->io.overlapped == overlapped) return &op;
  return nullptr;
}

// A draining operation is looked at again this soon by a waiter that is not
// its drainer (a wait on another thread for the same operation).
constexpr Micros kDrainRecheck = 1000;

// Waits, with the lock let go, until something may have changed: a
// descriptor or the next time limit of an operation of `concern`, but not
// beyond `deadline`.
WaitOutcome WaitForProgress(LayerLock& lock, Micros deadline, const Concern& concern) {
  std::vector<pollfd> watch;
  Micros until = deadline;
  Clock& clock = CurrentClock();
  for (auto& op : Pending()) {
    if (!Concerns(*op, concern)) continue;
    if (op->draining) {
      until = std::min(until, clock.Now() + kDrainRecheck);
      continue;
    }
    CommDevice* device = Lookup<CommDevice>(op->io.file);
    if (device == nullptr) continue;
    const Wake wake = device->NextWake(op->io);
    until = std::min(until, wake.at);
    if (wake.fd >= 0) watch.push_back(pollfd{wake.fd, wake.events, 0});
  }
  lock.unlock();
  const WaitOutcome outcome = clock.WaitUntil(until, watch);
  lock.lock();
  if (outcome == WaitOutcome::kDeadline && until < deadline) return WaitOutcome::kReady;
  return outcome;
}

}  // namespace

void ProgressOperations(LayerLock& lock, const Concern& concern) {
  auto& pending = Pending();
  for (std::size_t i = 0; i < pending.size();) {
    PendingOperation& op = *pending[i];
    if (op.draining || !Concerns(op, concern)) {
      ++i;
      continue;
    }
    CommDevice* device = Lookup<CommDevice>(op.io.file);
    if (device == nullptr) {
      std::unique_ptr<PendingOperation> orphan = TakePending(i);
      FinishOrphan(orphan->io);
      continue;
    }
    const StepOutcome outcome = Step(*device, op.io);
    if (outcome == StepOutcome::kPending) {
      ++i;
      continue;
    }
    if (outcome == StepOutcome::kDrain) {
      op.draining = true;
      Drain(lock, op.io);
      op.draining = false;
      if (op.abortError != ERROR_SUCCESS) {
        const auto at = std::find_if(pending.begin(), pending.end(),
                                     [&](const auto& p) { return p.get() == &op; });
        std::unique_ptr<PendingOperation> aborted =
            TakePending(static_cast<std::size_t>(at - pending.begin()));
        Abort(aborted->io, aborted->abortError);
      }
      i = 0;  // the list may have changed while the lock was let go
      continue;
    }
    std::unique_ptr<PendingOperation> done = TakePending(i);
    Finish(*device, done->io);
  }
}

namespace {

// The count a finished read or write reports; an event wait has none.
void ReportTransferred(const PendingIo& io, DWORD* transferred, DWORD count) {
  if (transferred != nullptr && io.kind != IoKind::kWaitEvent) *transferred = count;
}

// An operation the device refused before it began: logged, nothing pending.
BOOL RefuseStart(CommDevice& device, Call call, const PendingIo& io, DWORD error) {
  device.Record(call, io.length, error, 0);
  SetLastError(error);
  return FALSE;
}

// Steps the new operation as far as it goes now, letting the line's pending
// bytes drain in between (the lock is let go meanwhile, and the device may be
// closed then). The device the operation ended up on, or null when it was
// closed: the operation has then ended as aborted.
CommDevice* StepWhileDraining(LayerLock& lock, CommDevice& startedOn, PendingIo& io,
                              StepOutcome& outcome) {
  CommDevice* device = &startedOn;
  outcome = Step(*device, io);
  while (outcome == StepOutcome::kDrain) {
    // `io` is this call's own yet: nobody else can reach it meanwhile.
    Drain(lock, io);
    device = Lookup<CommDevice>(io.file);
    if (device == nullptr) {
      FinishOrphan(io);
      return nullptr;
    }
    outcome = Step(*device, io);
  }
  return device;
}

// An operation that completed at once, as the system call that started it.
BOOL CompleteAtOnce(CommDevice& device, Call call, PendingIo& io, DWORD* transferred) {
  device.Record(call, io.length, io.error, io.done);
  Finish(device, io);
  ReportTransferred(io, transferred, io.done);
  SetLastError(io.error);
  return io.error == ERROR_SUCCESS ? TRUE : FALSE;
}

// Books an operation that goes on: logged as pending, its OVERLAPPED marked
// so, and kept in the list the waits progress.
void KeepPending(CommDevice& device, Call call, PendingIo& io) {
  io.logIndex = device.Record(call, io.length, ERROR_IO_PENDING, 0);
  io.overlapped->Internal = kStatusPending;
  io.overlapped->InternalHigh = 0;
  auto op = std::make_unique<PendingOperation>();
  op->io = io;
  op->owner = std::this_thread::get_id();
  Pending().push_back(std::move(op));
}

// A call without an OVERLAPPED of the caller's waits for its pending
// operation to end, as the system call would.
BOOL AwaitSynchronous(LayerLock& lock, HANDLE file, OVERLAPPED* overlapped, const PendingIo& io,
                      DWORD* transferred) {
  DWORD count = 0;
  const BOOL ok = OperationResult(lock, file, overlapped, &count, TRUE);
  if (overlapped->Internal == kStatusPending) {
    // The wait could never end: take the operation back before its
    // OVERLAPPED goes out of scope.
    const DWORD waitError = GetLastError();
    if (auto* stuck = FindPending(overlapped)) {
      std::unique_ptr<PendingOperation> abandoned = std::move(*stuck);
      std::erase(Pending(), nullptr);
      if (CommDevice* still = Lookup<CommDevice>(file)) still->Abandon(abandoned->io);
    }
    SetLastError(waitError);
    return FALSE;
  }
  ReportTransferred(io, transferred, count);
  return ok;
}

}  // namespace

BOOL StartOperation(LayerLock& lock, CommDevice& startedOn, PendingIo io, DWORD* transferred) {
  const Call call = CallOf(io.kind);
  ReportTransferred(io, transferred, 0);
  const bool synchronous = !startedOn.overlappedHandle || io.overlapped == nullptr;
  OVERLAPPED ownOverlapped{};
  if (synchronous) io.overlapped = &ownOverlapped;

  DWORD error = startedOn.TakeFault(call);
  if (error == ERROR_SUCCESS && io.kind == IoKind::kWaitEvent && startedOn.eventMask == 0)
    error = ERROR_INVALID_PARAMETER;
  io.started = startedOn.clock().Now();
  io.lastByteAt = io.started;
  if (error == ERROR_SUCCESS) error = startedOn.Begin(io);
  if (error != ERROR_SUCCESS) return RefuseStart(startedOn, call, io, error);
  if (EventObject* event = Lookup<EventObject>(io.overlapped->hEvent)) event->Reset();

  StepOutcome outcome = StepOutcome::kPending;
  CommDevice* device = StepWhileDraining(lock, startedOn, io, outcome);
  if (device == nullptr) {
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  if (outcome == StepOutcome::kCompleted) return CompleteAtOnce(*device, call, io, transferred);
  KeepPending(*device, call, io);
  if (!synchronous) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return AwaitSynchronous(lock, io.file, io.overlapped, io, transferred);
}

BOOL OperationResult(LayerLock& lock, HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                     BOOL wait) {
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Concern concern{.file = file, .overlapped = overlapped};
  ProgressOperations(lock, concern);
  while (overlapped->Internal == kStatusPending) {
    auto* op = FindPending(overlapped);
    if (op == nullptr || (*op)->io.file != file) {
      // Not an operation of this layer, or not of this handle.
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (WaitForProgress(lock, kForever, concern) == WaitOutcome::kStuck) {
      SetLastError(ERROR_POSSIBLE_DEADLOCK);
      return FALSE;
    }
    ProgressOperations(lock, concern);
  }
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  const DWORD error = DecodeStatus(overlapped->Internal);
  SetLastError(error);
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

void RunUntil(Micros deadline) {
  LayerLock lock = LockLayer();
  const Concern ownOnly{};
  for (;;) {
    ProgressOperations(lock, ownOnly);
    if (deadline != kForever && CurrentClock().Now() >= deadline) return;
    if (WaitForProgress(lock, deadline, ownOnly) == WaitOutcome::kStuck) return;
  }
}

DWORD WaitForEvent(LayerLock& lock, HANDLE handle, DWORD milliseconds) {
  const Micros deadline = DeadlineAfter(CurrentClock(), milliseconds);
  const Concern concern{.event = handle};
  for (;;) {
    ProgressOperations(lock, concern);
    EventObject* event = Lookup<EventObject>(handle);
    if (event == nullptr) {
      // Closed by another thread while this one waited.
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (event->signalled()) {
      event->Consume();
      return WAIT_OBJECT_0;
    }
    if (deadline != kForever && CurrentClock().Now() >= deadline) return WAIT_TIMEOUT;
    if (WaitForProgress(lock, deadline, concern) == WaitOutcome::kStuck) {
      SetLastError(ERROR_POSSIBLE_DEADLOCK);
      return WAIT_FAILED;
    }
  }
}

void AbortOperations(HANDLE file, unsigned kinds, DWORD error) {
  auto& pending = Pending();
  for (std::size_t i = 0; i < pending.size();) {
    PendingOperation& op = *pending[i];
    if (op.io.file != file || (kinds & KindBit(op.io.kind)) == 0) {
      ++i;
      continue;
    }
    if (op.draining) {
      op.abortError = error;  // its drainer ends it once the drain is over
      ++i;
      continue;
    }
    std::unique_ptr<PendingOperation> aborted = TakePending(i);
    Abort(aborted->io, error);
  }
}

void EndEventWaits(HANDLE file) {
  CommDevice* device = Lookup<CommDevice>(file);
  auto& pending = Pending();
  for (std::size_t i = 0; i < pending.size();) {
    if (pending[i]->io.file != file || pending[i]->io.kind != IoKind::kWaitEvent) {
      ++i;
      continue;
    }
    std::unique_ptr<PendingOperation> ended = TakePending(i);
    ended->io.firedEvents = 0;
    ended->io.error = ERROR_SUCCESS;
    if (device != nullptr) Finish(*device, ended->io);
  }
}

}  // namespace kv::posix
