#include "overlapped_io.h"

#include <algorithm>
#include <memory>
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

std::vector<std::unique_ptr<PendingIo>>& Pending() {
  static std::vector<std::unique_ptr<PendingIo>> pending;
  return pending;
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

// One step for one operation; true once it has completed.
bool Step(CommDevice& device, PendingIo& io) {
  if (io.kind != IoKind::kWaitEvent) {
    if (!device.Advance(io)) return false;
    if (io.error == ERROR_SUCCESS) io.error = device.TakeCompletionFault(CallOf(io.kind));
    return true;
  }
  const DWORD fired = (device.PresentEvents() | device.eventHistory) & device.eventMask;
  if (fired == 0) {
    // No event can come from a line that has gone; waiting would never end.
    io.error = device.LineError();
    return io.error != ERROR_SUCCESS;
  }
  device.eventHistory &= ~fired;
  io.firedEvents = fired;
  io.error = device.TakeCompletionFault(Call::kWaitCommEvent);
  return true;
}

std::unique_ptr<PendingIo>* FindPending(const OVERLAPPED* overlapped) {
  for (auto& io : Pending())
    if (io->overlapped == overlapped) return &io;
  return nullptr;
}

// Waits until something may have changed: a descriptor or the next time limit
// of any pending operation, but not beyond `deadline`.
WaitOutcome WaitForProgress(Micros deadline) {
  std::vector<pollfd> watch;
  Micros until = deadline;
  for (auto& io : Pending()) {
    CommDevice* device = Lookup<CommDevice>(io->file);
    if (device == nullptr) continue;
    const Wake wake = device->NextWake(*io);
    until = std::min(until, wake.at);
    if (wake.fd >= 0) watch.push_back(pollfd{wake.fd, wake.events, 0});
  }
  const WaitOutcome outcome = CurrentClock().WaitUntil(until, watch);
  if (outcome == WaitOutcome::kDeadline && until < deadline) return WaitOutcome::kReady;
  return outcome;
}

}  // namespace

void ProgressOperations() {
  auto& pending = Pending();
  for (std::size_t i = 0; i < pending.size();) {
    PendingIo& io = *pending[i];
    CommDevice* device = Lookup<CommDevice>(io.file);
    if (device != nullptr && !Step(*device, io)) {
      ++i;
      continue;
    }
    std::unique_ptr<PendingIo> done = std::move(pending[i]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    if (device != nullptr) Finish(*device, *done);
  }
}

BOOL StartOperation(CommDevice& device, PendingIo io, DWORD* transferred) {
  const Call call = CallOf(io.kind);
  if (transferred != nullptr && io.kind != IoKind::kWaitEvent) *transferred = 0;
  const bool synchronous = !device.overlappedHandle || io.overlapped == nullptr;
  OVERLAPPED ownOverlapped{};
  if (synchronous) io.overlapped = &ownOverlapped;

  DWORD error = device.TakeFault(call);
  if (error == ERROR_SUCCESS && io.kind == IoKind::kWaitEvent && device.eventMask == 0)
    error = ERROR_INVALID_PARAMETER;
  io.started = device.clock().Now();
  io.lastByteAt = io.started;
  if (error == ERROR_SUCCESS) error = device.Begin(io);
  if (error != ERROR_SUCCESS) {
    device.Record(call, io.length, error, 0);
    SetLastError(error);
    return FALSE;
  }
  if (EventObject* event = Lookup<EventObject>(io.overlapped->hEvent)) event->Reset();

  if (Step(device, io)) {
    device.Record(call, io.length, io.error, io.done);
    Finish(device, io);
    if (transferred != nullptr && io.kind != IoKind::kWaitEvent) *transferred = io.done;
    SetLastError(io.error);
    return io.error == ERROR_SUCCESS ? TRUE : FALSE;
  }
  io.logIndex = device.Record(call, io.length, ERROR_IO_PENDING, 0);
  io.overlapped->Internal = kStatusPending;
  io.overlapped->InternalHigh = 0;
  OVERLAPPED* overlapped = io.overlapped;
  Pending().push_back(std::make_unique<PendingIo>(io));
  if (!synchronous) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  DWORD count = 0;
  const BOOL ok = OperationResult(io.file, overlapped, &count, TRUE);
  if (overlapped->Internal == kStatusPending) {
    // The wait could never end: take the operation back before its
    // OVERLAPPED goes out of scope.
    const DWORD waitError = GetLastError();
    if (auto* stuck = FindPending(overlapped)) {
      std::unique_ptr<PendingIo> abandoned = std::move(*stuck);
      std::erase(Pending(), nullptr);
      device.Abandon(*abandoned);
    }
    SetLastError(waitError);
    return FALSE;
  }
  if (transferred != nullptr && io.kind != IoKind::kWaitEvent) *transferred = count;
  return ok;
}

BOOL OperationResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ProgressOperations();
  while (overlapped->Internal == kStatusPending) {
    auto* io = FindPending(overlapped);
    if (io == nullptr || (*io)->file != file) {
      // Not an operation of this layer, or not of this handle.
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (WaitForProgress(kForever) == WaitOutcome::kStuck) {
      SetLastError(ERROR_POSSIBLE_DEADLOCK);
      return FALSE;
    }
    ProgressOperations();
  }
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  const DWORD error = DecodeStatus(overlapped->Internal);
  SetLastError(error);
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

void RunUntil(Micros deadline) {
  for (;;) {
    ProgressOperations();
    if (deadline != kForever && CurrentClock().Now() >= deadline) return;
    if (WaitForProgress(deadline) == WaitOutcome::kStuck) return;
  }
}

DWORD WaitForEvent(EventObject& event, DWORD milliseconds) {
  const Micros deadline = DeadlineAfter(CurrentClock(), milliseconds);
  for (;;) {
    ProgressOperations();
    if (event.signalled()) {
      event.Consume();
      return WAIT_OBJECT_0;
    }
    if (deadline != kForever && CurrentClock().Now() >= deadline) return WAIT_TIMEOUT;
    if (WaitForProgress(deadline) == WaitOutcome::kStuck) {
      SetLastError(ERROR_POSSIBLE_DEADLOCK);
      return WAIT_FAILED;
    }
  }
}

void AbortOperations(HANDLE file, unsigned kinds, DWORD error) {
  auto& pending = Pending();
  CommDevice* device = Lookup<CommDevice>(file);
  for (std::size_t i = 0; i < pending.size();) {
    if (pending[i]->file != file || (kinds & KindBit(pending[i]->kind)) == 0) {
      ++i;
      continue;
    }
    std::unique_ptr<PendingIo> io = std::move(pending[i]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    io->error = error;
    if (device == nullptr) continue;
    if (io->kind != IoKind::kWaitEvent) device->Abandon(*io);
    Finish(*device, *io);
  }
}

void EndEventWaits(HANDLE file) {
  CommDevice* device = Lookup<CommDevice>(file);
  auto& pending = Pending();
  for (std::size_t i = 0; i < pending.size();) {
    if (pending[i]->file != file || pending[i]->kind != IoKind::kWaitEvent) {
      ++i;
      continue;
    }
    std::unique_ptr<PendingIo> io = std::move(pending[i]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    io->firedEvents = 0;
    io->error = ERROR_SUCCESS;
    if (device != nullptr) Finish(*device, *io);
  }
}

}  // namespace kv::posix
