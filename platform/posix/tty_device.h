// A serial device over a Linux terminal (a UART, a USB adapter or a
// pseudo-terminal), opened non-blocking and driven by poll().
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "comm_device.h"

namespace kv::posix {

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

  int fd_;
  dev_t device_;
  ino_t inode_;
  // A pseudo-terminal has no wire: the kernel refuses or drops parity and any
  // data-bit count but 8. Data bits and parity set on one are kept here, so
  // that GetCommState reads back what SetCommState set.
  bool pseudoTerminal_;
  DCB dcb_;  // the last DCB set, for the members termios has no place for
};

}  // namespace kv::posix
