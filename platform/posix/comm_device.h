// The contract between the Win32 functions of the layer and one open serial
// device: a terminal over termios (tty_device.cpp), a TCP gateway
// (socket_device.cpp) or a virtual line (testing/virtual_line.cpp). The Win32 functions keep handle checks, error
// codes and the overlapped bookkeeping (overlapped_io.cpp); a device only
// moves bytes and keeps its line settings.
#pragma once

#include <cstddef>

#include "call_kinds.h"
#include "clock.h"
#include "handle_table.h"
#include "win32_api.h"

namespace kv::posix {

enum class IoKind { kRead, kWrite, kWaitEvent };

// The read time-outs of COMMTIMEOUTS, worked out for one read.
struct ReadPolicy {
  bool immediate = false;   // {MAXDWORD, 0, 0}: return at once with what has arrived
  bool anyByte = false;     // {MAXDWORD, MAXDWORD, c}: return once anything has arrived
  Micros deadline = kForever;  // total time-out, from the start of the read
  Micros interval = kForever;  // longest gap between two bytes once one has come

  static ReadPolicy For(const COMMTIMEOUTS& timeouts, DWORD length, Micros start);
  // True when a read that has `done` of `length` bytes, the last at
  // `lastByteAt`, is over at `now`.
  bool Over(DWORD done, DWORD length, Micros lastByteAt, Micros now) const;
  // The earliest time at which a read that has made no further progress is over.
  Micros NextTimeLimit(DWORD done, Micros lastByteAt) const;
};

Micros WriteDeadline(const COMMTIMEOUTS& timeouts, DWORD length, Micros start);

// One overlapped operation from its start to its completion.
struct PendingIo {
  IoKind kind = IoKind::kRead;
  HANDLE file = nullptr;
  OVERLAPPED* overlapped = nullptr;
  BYTE* readBuffer = nullptr;
  const BYTE* writeBuffer = nullptr;
  DWORD length = 0;
  DWORD done = 0;              // bytes moved so far
  DWORD* eventMask = nullptr;  // where WaitCommEvent reports the fired events
  DWORD firedEvents = 0;
  Micros started = 0;
  Micros lastByteAt = 0;
  ReadPolicy policy;           // reads: the time-outs in force when the read began
  Micros deadline = kForever;  // writes: the total write time-out
  Micros transmitStart = 0;    // virtual and gateway writes: when the first bit goes out
  Micros readyAt = kForever;   // virtual and gateway writes: when the last bit has gone out
  // Terminal writes whose bytes have left the kernel's queue but may still be
  // in the transmitter: Advance names the descriptor here and returns false;
  // the layer waits for the transmitter to empty (tcdrain) with its lock let
  // go, sets `drained`, and advances the write again.
  int drainFd = -1;
  bool drained = false;
  DWORD error = ERROR_SUCCESS;  // how the operation completed
  Micros completedAt = 0;       // when it completed, if the device knows better than "now"
  std::size_t logIndex = kNoRecord;  // what Record returned when the operation began
};

// When, or on which descriptor, an operation can next make progress.
struct Wake {
  Micros at = kForever;
  int fd = -1;
  short events = 0;
};


// A device's members and hooks are used with the layer lock held
// (layer_lock.h), by whichever thread calls on its handle.
class CommDevice : public KernelObject {
 public:
  // State that Windows keeps in the serial driver and Linux has no place for.
  DWORD eventMask = 0;
  DWORD eventHistory = 0;  // events seen since the last wait that have not been reported
  COMMTIMEOUTS timeouts{};
  bool overlappedHandle = true;  // opened with FILE_FLAG_OVERLAPPED

  // The clock this device's time-outs run on.
  virtual Clock& clock() { return CurrentClock(); }

  virtual DWORD SetupQueues(DWORD inQueue, DWORD outQueue) = 0;
  virtual DWORD GetState(DCB& dcb) = 0;
  virtual DWORD SetState(const DCB& dcb) = 0;
  // Discards the queues named by PURGE_TXCLEAR/PURGE_RXCLEAR; aborting
  // operations is the caller's part.
  virtual DWORD Purge(DWORD flags) = 0;
  virtual DWORD ClearError(DWORD& errors, COMSTAT& stat) = 0;
  virtual DWORD Escape(DWORD function) = 0;
  // Events of EV_RXCHAR and EV_RXFLAG that hold right now.
  virtual DWORD PresentEvents() = 0;
  // An error that ends event waits, such as a line that has hung up; 0 if none.
  virtual DWORD LineError() { return ERROR_SUCCESS; }

  // Checks an operation as it starts; an error ends it at once.
  virtual DWORD Begin(PendingIo& io) = 0;
  // Moves a read or write on; true once it has completed (io.error says how).
  virtual bool Advance(PendingIo& io) = 0;
  virtual Wake NextWake(const PendingIo& io) = 0;
  // Told about a read or write that is cancelled before it completed.
  virtual void Abandon(PendingIo& io) = 0;
  // Told about a write that has completed.
  virtual void Transmitted(const PendingIo&) {}

  // Call log and injected faults: only virtual devices keep them.
  virtual std::size_t Record(Call, DWORD /*argument*/, DWORD /*result*/, DWORD /*transferred*/) {
    return kNoRecord;
  }
  virtual void RecordCompletion(const PendingIo&) {}
  // A fault injected for the next call of this kind, or 0.
  virtual DWORD TakeFault(Call) { return ERROR_SUCCESS; }
  virtual DWORD TakeCompletionFault(Call) { return ERROR_SUCCESS; }
};

}  // namespace kv::posix
