// A serial device over a Linux terminal (a UART, a USB adapter or a
// pseudo-terminal), opened non-blocking and driven by poll().
//
// A terminal whose device is gone (hung up: a USB adapter unplugged, a
// pseudo-terminal's other side closed; or failing with EIO, ENXIO or ENODEV)
// fails every later read, write, event wait and call on it with
// kDeviceRemovedError at once, as Windows fails a removed port's handle.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "comm_device.h"
#include "marked_input.h"
#include "uart_error_counts.h"

namespace kv::posix {

// What the handle of a terminal whose device is gone reports. Windows drivers
// answer a removed port with ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND,
// ERROR_ACCESS_DENIED or ERROR_GEN_FAILURE; the first says only that, where
// the others also stand for a refused request, a port held by another
// program and any failing device.
inline constexpr DWORD kDeviceRemovedError = ERROR_DEVICE_REMOVED;

class TtyDevice final : public CommDevice {
 public:
  // Opens `path` for exclusive use, in raw mode. While it is open, a second
  // open of the same device, from this process or another (root's included),
  // fails with ERROR_ACCESS_DENIED, as a COM port does on Windows. The device
  // is flock()ed for as long as it is open.
  static std::unique_ptr<TtyDevice> Open(const std::string& path, DWORD desiredAccess,
                                         DWORD& error);
  ~TtyDevice() override;

  DWORD SetupQueues(DWORD inQueue, DWORD outQueue) override;
  DWORD GetState(DCB& dcb) override;
  DWORD SetState(const DCB& dcb) override;
  DWORD Purge(DWORD flags) override;
  DWORD ClearError(DWORD& errors, COMSTAT& stat) override;
  DWORD Escape(DWORD function) override;
  DWORD PresentEvents() override;
  DWORD LineError() override;

  DWORD Begin(PendingIo& io) override;
  bool Advance(PendingIo& io) override;
  Wake NextWake(const PendingIo& io) override;
  void Abandon(PendingIo& io) override;

 private:
  TtyDevice(int fd, dev_t device, ino_t inode, bool pseudoTerminal, const DCB& dcb);
  bool AdvanceRead(PendingIo& io, Micros now);
  bool AdvanceWrite(PendingIo& io, Micros now);
  DWORD SetModemLine(int line, bool on);
  Micros ByteTime() const;
  // The Win32 error for a failed call's errno; one that says the device is
  // gone marks it so.
  DWORD Failure(int error);
  // True once the device is gone; looks at the terminal's hang-up first.
  bool Gone();
  // Reads what is queued into the read's buffer, without the marks, and
  // moves io.done on; read()'s result for the raw input.
  ssize_t ReadData(PendingIo& io);

  int fd_;
  dev_t device_;
  ino_t inode_;
  // A pseudo-terminal has no wire: the kernel refuses or drops parity and any
  // data-bit count but 8. Data bits and parity set on one are kept here, so
  // that GetCommState reads back what SetCommState set.
  bool pseudoTerminal_;
  DCB dcb_;  // the last DCB set, for the members termios has no place for
  bool gone_ = false;

  // Line errors, kept from the read that met them until ClearCommError. A
  // marked byte says "parity or framing error" without telling which; it is
  // reported as CE_RXPARITY (marks come only while parity is checked) unless
  // the UART's counts name the error, which they do where the driver keeps
  // them (framing errors and breaks as such, overruns that no mark shows).
  bool marking_ = false;  // the terminal marks line errors in its input
  MarkedInput marks_;
  bool markedSinceCleared_ = false;
  bool countsKept_ = false;
  UartErrorCounts countsAtClear_;
};

}  // namespace kv::posix
