// CComPort: a serial port over the Win32 communications API. It opens a device
// for overlapped I/O, sets line format, flow control, read time-outs and the
// event mask, and offers writes, reads and event waits that each end within a
// time-out given per call. Every operation returns a Win32 error code (0 for
// success) and keeps it as the port's last error.
//
// The virtual table's order is part of the driver's binary layout: destructor,
// OpenPort, ClosePort, SetLineSettings, SetTriggerChar, SetWaitMask,
// AwaitEvent, SetFlowControl, SetReadPolicy, the seven queries, SendText,
// Send, Receive. Keep new operations out of it.
#pragma once

#include <cstdint>

#include "serial/read_window.h"
#include "win32_api.h"

namespace kv {

class CComPort {
 public:
  CComPort() = default;
  CComPort(const CComPort&) = delete;
  CComPort& operator=(const CComPort&) = delete;

  // Closes the port when it is still open.
  virtual ~CComPort();

  // Opens `deviceName` for overlapped I/O, exclusively, with the given queue
  // sizes, and applies the defaults: all nine events, 9600 8N1, read policy 0,
  // flow control 0. 1247 when already open.
  [[nodiscard]] virtual DWORD OpenPort(const char* deviceName, DWORD inQueueSize, DWORD outQueueSize);
  // Lowers DTR and closes both handles; always 0.
  virtual DWORD ClosePort();
  // `dataBits`, `parity` and `stopBits` are the DCB byte codes (low byte used).
  [[nodiscard]] virtual DWORD SetLineSettings(DWORD baudRate, std::int32_t dataBits, std::int32_t parity,
                                std::int32_t stopBits);
  [[nodiscard]] virtual DWORD SetTriggerChar(char character, std::int32_t addToMask);
  [[nodiscard]] virtual DWORD SetWaitMask(DWORD mask);
  // Waits for one of the masked events; the events are kept for TakeEvents.
  [[nodiscard]] virtual DWORD AwaitEvent(OVERLAPPED* overlapped, DWORD timeout);
  // 0: no flow control; 1: RTS/CTS and DTR/DSR handshake; 2: RTS on under
  // program control, DTR as input handshake.
  [[nodiscard]] virtual DWORD SetFlowControl(std::int32_t mode);
  // 0: reads return at once; 1: reads wait for their length; 2: reads return at
  // their length or kReadWindowMs after they began.
  [[nodiscard]] virtual DWORD SetReadPolicy(std::int32_t mode);
  [[nodiscard]] virtual std::int32_t QueryBaudRate();
  [[nodiscard]] virtual std::int32_t QueryDataBits();
  [[nodiscard]] virtual std::int32_t QueryParity();
  [[nodiscard]] virtual std::int32_t QueryStopBits();
  [[nodiscard]] virtual std::int32_t QueryFlowControl();
  [[nodiscard]] virtual DWORD QueryWaitMask();
  [[nodiscard]] virtual char QueryTriggerChar();
  [[nodiscard]] virtual DWORD SendText(const char* text, DWORD* written, OVERLAPPED* overlapped, DWORD timeout);
  [[nodiscard]] virtual DWORD Send(const void* data, DWORD length, DWORD* written, OVERLAPPED* overlapped,
                     DWORD timeout);
  // A time-out of 0xFFFFFFFF waits without limit.
  [[nodiscard]] virtual DWORD Receive(void* buffer, DWORD length, DWORD* received, OVERLAPPED* overlapped,
                        DWORD timeout);

  // Returns the fired events of the last AwaitEvent and forgets them.
  DWORD TakeEvents();

  // Port sharing. A port named by another port's token adopts its handles:
  // they are borrowed, and ClosePort and the destructor only forget them, so
  // that the port that opened them closes them, once. Handles this port
  // opened itself and now trades for others are closed, not leaked;
  // adopting its own token keeps them its own.
  void AdoptHandles(HANDLE file, HANDLE event);
  // The same for the handles a token (Token) names.
  void AdoptToken(std::uint32_t token);
  bool IsOpen() const { return fileHandle_ != nullptr; }
  bool OwnsHandles() const { return fileHandle_ != nullptr && !borrowed_; }
  // (file handle << 16) + (event handle & 0xFFFF): it names the port only
  // while both handle values fit in 16 bits (FitsToken).
  std::uint32_t Token() const;
  bool FitsToken() const;

  // Line control for the exchanges; like the system calls behind them, their
  // results are not examined.
  void Purge(DWORD flags = kPurgeAll);
  void SetRts(bool raised);
  // Bytes waiting in the input queue (0 when the system cannot tell). The
  // line errors the same system call reports (and thereby clears) are kept
  // for TakeLineErrors.
  [[nodiscard]] DWORD QueuedInput();
  // The same, false when the system cannot tell (a port whose device is
  // gone), with the error kept as the port's last one.
  [[nodiscard]] bool QueuedInput(DWORD& waiting);
  // The receive errors the port has noted since the last call (CE_RXOVER,
  // CE_OVERRUN, CE_RXPARITY, CE_FRAME; other flags are not kept), and forgets
  // them: a byte lost or broken on the line since then.
  DWORD TakeLineErrors();

  // The result of the last operation (0 for success): why the port failed.
  DWORD lastError() const { return lastError_; }
  // The handles, for tests that look at the system's side of the port.
  // Nothing else outside the port uses them.
  HANDLE fileHandle() const { return fileHandle_; }
  HANDLE ioEvent() const { return ioEvent_; }

  static constexpr DWORD kNoEvents = 0xFFFFFFFFu;
  // Abandons pending reads and writes and discards both queues.
  static constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  static constexpr DWORD kAllEvents = 511;  // EV_RXCHAR .. EV_RING
  static constexpr DWORD kInvalidMode = 0x80070057u;  // E_INVALIDARG

 private:
  enum class Direction { kSend, kReceive };

  DWORD Transfer(Direction direction, void* data, DWORD length, DWORD* count,
                 OVERLAPPED* overlapped, DWORD timeout);
  // Waits on the event handle for an operation started with the port's own OVERLAPPED.
  DWORD AwaitOwnOperation(OVERLAPPED& own, DWORD timeout, DWORD* count, bool shortReadOnTimeout);
  // Lets a pending operation with the port's own OVERLAPPED finish, so that
  // the system is done with the OVERLAPPED, count and buffer on this frame.
  void DrainOwnOperation(OVERLAPPED& own);
  bool ReadState(DCB& dcb);
  // The current DCB for a query: false, with the last error set, on a closed port
  // or when the system refuses it.
  bool QueryState(DCB& dcb);
  DWORD Fail();

  friend struct ComPortLayout;

  // The fields, in the order of the port object's layout (checked in
  // com_port.cpp).
  DWORD lastError_ = 0;
  HANDLE fileHandle_ = nullptr;
  DWORD firedEvents_ = kNoEvents;
  HANDLE ioEvent_ = nullptr;
  bool borrowed_ = false;  // the handles came with AdoptHandles
  // Receive errors seen by QueuedInput and not taken yet. Last, after every
  // field of the driver's layout.
  DWORD lineErrors_ = 0;
};

}  // namespace kv
