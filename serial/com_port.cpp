/*
 * Drives a serial line through the Win32 communications calls and keeps the outcome of its
 * operations in lastError_. Opening creates the device handle and one event, then applies the
 * default settings; most settings are changed by reading the system's current block, altering a
 * few fields and writing it back. Sends and receives share one transfer routine, which starts an
 * overlapped operation and either leaves it to a caller who brought an OVERLAPPED or waits for it
 * here. Such waits, and those for line events, all use the port's single event, so they must not
 * overlap. A wait that runs out cancels its operation and drains it before the stack frame goes.
 */
#include "serial/com_port.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>

namespace kv {

// The port object's layout: the virtual table, then the fields in this order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct ComPortLayout {
  // Listed in declaration order. The checks below want the first field right behind the virtual
  // table pointer (offset 8 with 8-byte pointers) and the offsets rising; a field moved out of
  // order stops the build.
  static constexpr std::array kOffsets = {offsetof(CComPort, lastError_), offsetof(CComPort, fileHandle_),
                                          offsetof(CComPort, firedEvents_), offsetof(CComPort, ioEvent_),
                                          offsetof(CComPort, borrowed_), offsetof(CComPort, lineErrors_)};
  static_assert(kOffsets[0] == sizeof(void*));
  // Searches for a neighbouring pair that fails to rise; reaching the end means there is none.
  static_assert(std::ranges::adjacent_find(kOffsets, std::greater_equal<>{}) == kOffsets.end());
};
#pragma GCC diagnostic pop

namespace {

BYTE LowByte(std::int32_t value) { return static_cast<BYTE>(value & 0xFF); }

}  // namespace

// A virtual call from a destructor stays in this class, so this ClosePort runs even if a derived
// class overrides it.
CComPort::~CComPort() {
  if (fileHandle_ != nullptr) ClosePort();
}

// Call it straight after the failing system call: any Win32 call in between may replace the
// thread's last error.
DWORD CComPort::Fail() { return lastError_ = GetLastError(); }

// Leaves lastError_ alone, so callers must follow a false result with Fail. The length has to be
// filled in before GetCommState is called.
bool CComPort::ReadState(DCB& dcb) {
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof(DCB);
  return GetCommState(fileHandle_, &dcb) != FALSE;
}

bool CComPort::QueryState(DCB& dcb) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) {
    lastError_ = ERROR_INVALID_HANDLE;
    return false;
  }
  if (!ReadState(dcb)) {
    Fail();
    return false;
  }
  return true;
}

DWORD CComPort::OpenPort(const char* deviceName, DWORD inQueueSize, DWORD outQueueSize) {
  lastError_ = 0;
  if (fileHandle_ != nullptr) return lastError_ = ERROR_ALREADY_INITIALIZED;

  // Held in a local until checked: failure is INVALID_HANDLE_VALUE, not null, and in fileHandle_
  // it would make the port look open.
  HANDLE file = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail();
  fileHandle_ = file;

  // Manual reset: the event stays signalled after a wait has seen it, so the later
  // GetOverlappedResult on the same operation does not block on it.
  ioEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (ioEvent_ == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(fileHandle_);
    fileHandle_ = nullptr;
    return lastError_ = error;
  }

  if (!SetupComm(fileHandle_, inQueueSize, outQueueSize)) {
    // Saved first because ClosePort sets lastError_ to 0 and makes system calls of its own.
    const DWORD error = GetLastError();
    ClosePort();
    return lastError_ = error;
  }

  // From here on the port is open whatever the defaults report; only the
  // last step's result is returned.
  (void)SetWaitMask(kAllEvents);
  (void)SetLineSettings(9600, 8, NOPARITY, ONESTOPBIT);
  (void)SetReadPolicy(0);
  (void)SetFlowControl(0);
  // Its result does not touch lastError_, so the value returned is the one SetFlowControl left.
  PurgeComm(fileHandle_, kPurgeAll);
  return lastError_;
}

DWORD CComPort::ClosePort() {
  if (fileHandle_ != nullptr) {
    // Borrowed handles stay open, and their line as it is, for the port
    // that opened them and for the others sharing it.
    if (!borrowed_) {
      // DTR has to drop while the handle is still valid.
      EscapeCommFunction(fileHandle_, CLRDTR);
      CloseHandle(ioEvent_);
      CloseHandle(fileHandle_);
    }
    ioEvent_ = nullptr;
    fileHandle_ = nullptr;
    borrowed_ = false;
  }
  return lastError_ = 0;
}

void CComPort::AdoptHandles(HANDLE file, HANDLE event) {
  // Worked out before ClosePort clears fileHandle_. A port that opened file 0x54 and adopts 0x54
  // remains its owner; adopting 0x60 closes 0x54 and borrows 0x60. A borrower adopting its handle
  // again stays a borrower.
  const bool ownToken = OwnsHandles() && file == fileHandle_;
  if (OwnsHandles() && !ownToken) ClosePort();
  fileHandle_ = file;
  ioEvent_ = event;
  borrowed_ = !ownToken;
}

namespace {

std::uintptr_t HandleValue(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

HANDLE HandleFromValue(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

}  // namespace

// Undoes Token: 0x00540058 gives file handle 0x54 and event handle 0x58.
void CComPort::AdoptToken(std::uint32_t token) {
  AdoptHandles(HandleFromValue(token >> 16), HandleFromValue(token & 0xFFFF));
}

// Only the low 32 bits survive the cast, so file handles 0x54 and 0x10054 give the same token.
// Check FitsToken before relying on it; a closed port fits too, with token 0.
std::uint32_t CComPort::Token() const {
  return static_cast<std::uint32_t>((HandleValue(fileHandle_) << 16) + (HandleValue(ioEvent_) & 0xFFFF));
}

bool CComPort::FitsToken() const { return HandleValue(fileHandle_) <= 0xFFFF && HandleValue(ioEvent_) <= 0xFFFF; }

void CComPort::Purge(DWORD flags) { PurgeComm(fileHandle_, flags); }

void CComPort::SetRts(bool raised) { EscapeCommFunction(fileHandle_, raised ? SETRTS : CLRRTS); }

namespace {

constexpr DWORD kReceiveErrors = CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME;

}  // namespace

DWORD CComPort::QueuedInput() {
  DWORD waiting = 0;
  (void)QueuedInput(waiting);
  return waiting;
}

// A success leaves lastError_ as it was, unlike the operations that begin by clearing it.
bool CComPort::QueuedInput(DWORD& waiting) {
  DWORD errors = 0;
  COMSTAT stat{};
  waiting = 0;
  if (!ClearCommError(fileHandle_, &errors, &stat)) {
    lastError_ = GetLastError();
    return false;
  }
  // Added to what is there, since ClearCommError forgets the flags once it has reported them. A
  // framing error seen by one call and an overrun seen by the next are both kept.
  lineErrors_ |= errors & kReceiveErrors;
  waiting = stat.cbInQue;
  return true;
}

DWORD CComPort::TakeLineErrors() {
  DWORD errors = 0;
  ClearCommError(fileHandle_, &errors, nullptr);
  // Joins the errors noted earlier with those the system still holds. If the system call fails,
  // errors remains 0 and the noted ones are still returned.
  const DWORD taken = (lineErrors_ | errors) & kReceiveErrors;
  lineErrors_ = 0;
  return taken;
}

DWORD CComPort::SetLineSettings(DWORD baudRate, std::int32_t dataBits, std::int32_t parity,
                                std::int32_t stopBits) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;
  DCB dcb;
  // Reading the current block first preserves the flow control and trigger character set by other
  // methods.
  if (!ReadState(dcb)) return Fail();
  dcb.BaudRate = baudRate;
  dcb.ByteSize = LowByte(dataBits);
  dcb.Parity = LowByte(parity);
  dcb.StopBits = LowByte(stopBits);
  dcb.fParity = parity != 0 ? 1 : 0;
  if (!SetCommState(fileHandle_, &dcb)) return Fail();
  return lastError_;
}

DWORD CComPort::SetTriggerChar(char character, std::int32_t addToMask) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;
  DCB dcb;
  if (!ReadState(dcb)) return Fail();
  dcb.EvtChar = character;
  // Without EV_RXFLAG in the mask the trigger character would not wake AwaitEvent. If setting the
  // mask fails, its error stays in lastError_ and is returned even when SetCommState succeeds.
  if (addToMask != 0) (void)SetWaitMask(QueryWaitMask() | EV_RXFLAG);
  if (!SetCommState(fileHandle_, &dcb)) return Fail();
  return lastError_;
}

DWORD CComPort::SetWaitMask(DWORD mask) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;
  // On Windows a new mask also ends a WaitCommEvent pending on the handle, which then reports 0 as
  // its events.
  if (!SetCommMask(fileHandle_, mask)) return Fail();
  return lastError_;
}

DWORD CComPort::AwaitEvent(OVERLAPPED* overlapped, DWORD timeout) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;
  OVERLAPPED own{};
  own.hEvent = ioEvent_;
  OVERLAPPED* used = overlapped != nullptr ? overlapped : &own;

  // The system writes the events into the port object even when the caller brings the OVERLAPPED,
  // so the port must outlive the operation.
  if (WaitCommEvent(fileHandle_, &firedEvents_, used)) {
    SetEvent(used->hEvent);
    return lastError_;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) return lastError_ = error;
  // Here 0 means started, not finished: the caller waits on its own OVERLAPPED before using
  // TakeEvents.
  if (overlapped != nullptr) return lastError_;

  switch (WaitForSingleObject(ioEvent_, timeout)) {
    case WAIT_OBJECT_0:
      // The event may be signalled a moment before the system has written
      // the fired events; let the operation finish so firedEvents_ holds them.
      DrainOwnOperation(own);
      return lastError_;
    case WAIT_TIMEOUT:
      // Cancel first, then drain: the drain waits without limit and would otherwise block until a
      // line event came. Without the drain the system could still write to own after this frame is
      // gone.
      CancelIo(fileHandle_);
      DrainOwnOperation(own);
      return lastError_ = ERROR_TIMEOUT;
    default: {
      const DWORD waitError = GetLastError();
      CancelIo(fileHandle_);
      DrainOwnOperation(own);
      return lastError_ = waitError;
    }
  }
}

DWORD CComPort::SetFlowControl(std::int32_t mode) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;
  if (mode < 0 || mode > 2) return lastError_ = kInvalidMode;
  DCB dcb;
  if (!ReadState(dcb)) return Fail();
  // XON/XOFF is switched off in every mode.
  dcb.fOutX = 0;
  dcb.fInX = 0;
  switch (mode) {
    case 0:
      dcb.fOutxCtsFlow = 0;
      dcb.fOutxDsrFlow = 0;
      dcb.fDtrControl = DTR_CONTROL_DISABLE;
      dcb.fRtsControl = RTS_CONTROL_DISABLE;
      break;
    case 1:
      dcb.fOutxCtsFlow = 1;
      dcb.fOutxDsrFlow = 1;
      dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
      break;
    default:
      dcb.fOutxCtsFlow = 0;
      dcb.fOutxDsrFlow = 0;
      dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      break;
  }
  if (!SetCommState(fileHandle_, &dcb)) return Fail();
  // Follows SetCommState because mode 0 disables DTR there, which would undo an earlier raise.
  EscapeCommFunction(fileHandle_, SETDTR);
  return lastError_;
}

DWORD CComPort::SetReadPolicy(std::int32_t mode) {
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;
  if (mode < 0 || mode > 2) return lastError_ = kInvalidMode;
  COMMTIMEOUTS timeouts{};
  // Read first so that the write time-outs keep their values.
  if (!GetCommTimeouts(fileHandle_, &timeouts)) return Fail();
  switch (mode) {
    case 0:
      // Win32's special case: the maximum interval with both totals 0 returns whatever is already
      // queued, even nothing.
      timeouts.ReadIntervalTimeout = MAXDWORD;
      timeouts.ReadTotalTimeoutMultiplier = 0;
      timeouts.ReadTotalTimeoutConstant = 0;
      break;
    case 1:
      // All zeros means no time-out in the driver, so only the time-out passed to Receive ends a
      // read that stays short.
      timeouts.ReadIntervalTimeout = 0;
      timeouts.ReadTotalTimeoutMultiplier = 0;
      timeouts.ReadTotalTimeoutConstant = 0;
      break;
    default:
      timeouts.ReadIntervalTimeout = MAXDWORD;
      timeouts.ReadTotalTimeoutMultiplier = 0;
      // The total is multiplier times length plus constant: 0 * 200 + 30 = 30 ms for 200 bytes,
      // and the same for 10.
      timeouts.ReadTotalTimeoutConstant = kReadWindowMs;
      break;
  }
  if (!SetCommTimeouts(fileHandle_, &timeouts)) return Fail();
  return lastError_;
}

std::int32_t CComPort::QueryBaudRate() {
  DCB dcb;
  if (!QueryState(dcb)) return -1;
  return static_cast<std::int32_t>(dcb.BaudRate);
}

std::int32_t CComPort::QueryDataBits() {
  DCB dcb;
  if (!QueryState(dcb)) return -1;
  return dcb.ByteSize;
}

std::int32_t CComPort::QueryParity() {
  DCB dcb;
  if (!QueryState(dcb)) return -1;
  // The parity code counts only while parity checking is on, matching how SetLineSettings sets
  // both.
  return dcb.fParity ? dcb.Parity : 0;
}

std::int32_t CComPort::QueryStopBits() {
  DCB dcb;
  if (!QueryState(dcb)) return -1;
  // The DCB code, not a number of bits: 0 is one stop bit, 1 is one and a half, 2 is two.
  return dcb.StopBits;
}

std::int32_t CComPort::QueryFlowControl() {
  // Mode 2 of SetFlowControl reads back as 0 here, and 2 stands for XON/XOFF,
  // which no mode sets. The driver never asks; the host has always seen this.
  DCB dcb;
  if (!QueryState(dcb)) return -1;
  if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
    return 1;
  if (dcb.fOutX && dcb.fInX) return 2;
  return 0;
}

DWORD CComPort::QueryWaitMask() {
  lastError_ = 0;
  // A result of 0 can be an empty mask or a failure; lastError_ tells them apart.
  if (fileHandle_ == nullptr) return (lastError_ = ERROR_INVALID_HANDLE, 0);
  DWORD mask = 0;
  if (!GetCommMask(fileHandle_, &mask)) return (Fail(), 0);
  return mask;
}

char CComPort::QueryTriggerChar() {
  DCB dcb;
  if (!QueryState(dcb)) return '\0';
  return dcb.EvtChar;
}

DWORD CComPort::SendText(const char* text, DWORD* written, OVERLAPPED* overlapped,
                         DWORD timeout) {
  // The terminating zero is not sent, and text must not be null.
  return Send(text, static_cast<DWORD>(std::strlen(text)), written, overlapped, timeout);
}

DWORD CComPort::Send(const void* data, DWORD length, DWORD* written, OVERLAPPED* overlapped,
                     DWORD timeout) {
  // The cast only suits the shared signature: in the send direction the data goes to WriteFile,
  // which just reads it.
  return Transfer(Direction::kSend, const_cast<void*>(data), length, written, overlapped, timeout);
}

DWORD CComPort::Receive(void* buffer, DWORD length, DWORD* received, OVERLAPPED* overlapped,
                        DWORD timeout) {
  return Transfer(Direction::kReceive, buffer, length, received, overlapped, timeout);
}

DWORD CComPort::TakeEvents() {
  const DWORD events = firedEvents_;
  // A second call gives kNoEvents, which differs from 0, a wait that ended without an event.
  firedEvents_ = kNoEvents;
  return events;
}

DWORD CComPort::Transfer(Direction direction, void* data, DWORD length, DWORD* count,
                         OVERLAPPED* overlapped, DWORD timeout) {
  DWORD localCount = 0;
  if (count == nullptr) count = &localCount;
  *count = 0;
  lastError_ = 0;
  if (fileHandle_ == nullptr) return lastError_ = ERROR_INVALID_HANDLE;

  OVERLAPPED own{};
  own.hEvent = ioEvent_;
  OVERLAPPED* used = overlapped != nullptr ? overlapped : &own;
  const bool receiving = direction == Direction::kReceive;
  const BOOL done = receiving ? ReadFile(fileHandle_, data, length, count, used)
                              : WriteFile(fileHandle_, data, length, count, used);
  if (done) {
    // Signalled here too, so a caller that goes on to wait on its own event does not block after
    // an immediate completion.
    SetEvent(used->hEvent);
    return lastError_;
  }
  const DWORD error = GetLastError();
  // Wine completes a read that its total time-out ended with ERROR_TIMEOUT,
  // where Windows reports the short read as a success.
  if (receiving && error == ERROR_TIMEOUT) {
    SetEvent(used->hEvent);
    return lastError_;
  }
  if (error != ERROR_IO_PENDING) return lastError_ = error;
  // Still running: the caller must keep buffer and OVERLAPPED alive until the operation ends.
  if (overlapped != nullptr) return lastError_;
  return AwaitOwnOperation(own, timeout, count, receiving);
}

DWORD CComPort::AwaitOwnOperation(OVERLAPPED& own, DWORD timeout, DWORD* count,
                                  bool shortReadOnTimeout) {
  switch (WaitForSingleObject(ioEvent_, timeout)) {
    case WAIT_OBJECT_0:
      if (!GetOverlappedResult(fileHandle_, &own, count, FALSE)) {
        const DWORD error = GetLastError();
        // This time-out is the read policy's, not the caller's. Under policy 2, a read of 10 bytes
        // that got 4 within 30 ms is a success with a count of 4.
        if (!(shortReadOnTimeout && error == ERROR_TIMEOUT)) return lastError_ = error;
      }
      return lastError_;
    case WAIT_TIMEOUT:
      // The caller's own limit ran out: whatever had moved by then is reported as a count of 0.
      CancelIo(fileHandle_);
      DrainOwnOperation(own);
      *count = 0;
      return lastError_ = ERROR_TIMEOUT;
    default: {
      const DWORD waitError = GetLastError();
      CancelIo(fileHandle_);
      DrainOwnOperation(own);
      *count = 0;
      return lastError_ = waitError;
    }
  }
}

void CComPort::DrainOwnOperation(OVERLAPPED& own) {
  DWORD ignored = 0;
  // Call only after a cancel or a signalled event, as it waits without limit. The result is
  // ignored: a cancelled operation is expected to fail.
  GetOverlappedResult(fileHandle_, &own, &ignored, TRUE);
}

}  // namespace kv
