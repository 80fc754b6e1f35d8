#include "tty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "errno_to_win32.h"
#include "termios_line.h"

namespace kv::posix {

namespace {

// Devices open through this layer. A device is held three ways: this table
// refuses a second open from this process; flock on the device refuses any
// other process that opens it through this layer, root included, and the
// serial tools that take the same lock; TIOCEXCL refuses an unprivileged
// process's open() itself, whatever program it is.
//
// The table has a lock of its own: a device is closed after the layer lock
// has been let go (closing a terminal may wait for its output to drain).
class OpenDeviceTable {
 public:
  using Key = std::pair<dev_t, ino_t>;

  // False when the device is open already; else it is entered as open.
  bool Reserve(const Key& key) {
    const std::lock_guard lock(mutex_);
    return open_.insert(key).second;
  }
  void Release(const Key& key) {
    const std::lock_guard lock(mutex_);
    open_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::set<Key> open_;
};

OpenDeviceTable& OpenDevices() {
  static OpenDeviceTable open;
  return open;
}

// The errno values with which a terminal says that its device is gone: EIO
// from a hung-up terminal or one whose other side has closed, ENXIO and
// ENODEV from a device that its driver has let go.
bool DeviceGoneErrno(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// Unix98 pseudo-terminal slaves have majors 136..143.
bool IsPseudoTerminal(dev_t device) { return major(device) >= 136 && major(device) <= 143; }

DWORD LastErrno() { return Win32ErrorFromErrno(errno); }

// The device's lock, taken without waiting: a device that another process
// holds is in use, as Windows reports a COM port that is open elsewhere.
DWORD LockDevice(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : LastErrno();
  }
  return ERROR_SUCCESS;
}

int AccessFlags(DWORD desiredAccess) {
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  if (read && !write) return O_RDONLY;
  if (write && !read) return O_WRONLY;
  return O_RDWR;
}

}  // namespace

std::unique_ptr<TtyDevice> TtyDevice::Open(const std::string& path, DWORD desiredAccess,
                                           DWORD& error) {
  const int fd = open(path.c_str(), AccessFlags(desiredAccess) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = LastErrno();
    return nullptr;
  }
  struct stat info{};
  termios2 t{};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || ioctl(fd, TCGETS2, &t) != 0) {
    close(fd);
    error = ERROR_FILE_NOT_FOUND;  // exists, but is no serial device
    return nullptr;
  }
  const auto key = std::make_pair(info.st_rdev, info.st_ino);
  if (!OpenDevices().Reserve(key)) {
    close(fd);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // Nothing of the terminal is touched before its lock is ours: a refused
  // open leaves the holder's exclusive flag and line settings alone.
  if (error = LockDevice(fd); error != ERROR_SUCCESS) {
    close(fd);
    OpenDevices().Release(key);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    flock(fd, LOCK_UN);
    close(fd);
    OpenDevices().Release(key);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  MakeRaw(t);
  if (ioctl(fd, TCSETS2, &t) != 0) {
    error = LastErrno();
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
    OpenDevices().Release(key);
    return nullptr;
  }
  const bool pseudoTerminal = IsPseudoTerminal(info.st_rdev);
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.fBinary = 1;
  dcb.ByteSize = 8;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  ReadLineSettings(t, !pseudoTerminal, dcb);
  error = ERROR_SUCCESS;
  return std::unique_ptr<TtyDevice>(
      new TtyDevice(fd, info.st_rdev, info.st_ino, pseudoTerminal, dcb));
}

TtyDevice::TtyDevice(int fd, dev_t device, ino_t inode, bool pseudoTerminal, const DCB& dcb)
    : fd_(fd), device_(device), inode_(inode), pseudoTerminal_(pseudoTerminal), dcb_(dcb) {
  countsKept_ = ReadUartErrorCounts(fd_, countsAtClear_);
}

TtyDevice::~TtyDevice() {
  ioctl(fd_, TIOCNXCL);
  // Unlocked before the close: a child forked meanwhile shares the open file,
  // and its copy would otherwise keep the device locked.
  flock(fd_, LOCK_UN);
  close(fd_);
  OpenDevices().Release(std::make_pair(device_, inode_));
}

DWORD TtyDevice::SetupQueues(DWORD, DWORD) {
  // The kernel's queues have fixed sizes; Windows also takes the sizes as advice.
  return ERROR_SUCCESS;
}

DWORD TtyDevice::Failure(int error) {
  if (!DeviceGoneErrno(error)) return Win32ErrorFromErrno(error);
  gone_ = true;
  return kDeviceRemovedError;
}

bool TtyDevice::Gone() {
  if (gone_) return true;
  // A hung-up terminal polls as such for good; it reads as empty (0 bytes)
  // rather than failing, so the poll is what tells.
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone_ = true;
  return gone_;
}

DWORD TtyDevice::GetState(DCB& dcb) {
  if (gone_) return kDeviceRemovedError;
  termios2 t{};
  if (ioctl(fd_, TCGETS2, &t) != 0) return Failure(errno);
  dcb = dcb_;
  ReadLineSettings(t, !pseudoTerminal_, dcb);
  return ERROR_SUCCESS;
}

DWORD TtyDevice::SetState(const DCB& dcb) {
  if (gone_) return kDeviceRemovedError;
  if (const DWORD error = CheckLineSettings(dcb); error != ERROR_SUCCESS) return error;
  termios2 t{};
  if (ioctl(fd_, TCGETS2, &t) != 0) return Failure(errno);
  ApplyLineSettings(dcb, !pseudoTerminal_, t);
  if (ioctl(fd_, TCSETS2, &t) != 0) return Failure(errno);
  // Input queued before marking began or ended holds no marks, or holds
  // them: it is read as the terminal queued it, with no half mark kept.
  const bool marking = MarksLineErrors(dcb, !pseudoTerminal_);
  if (marking != marking_) marks_.Reset();
  marking_ = marking;
  // The levels that DTR and RTS rest at; a pseudo-terminal has no such lines,
  // and a line without them is no reason to refuse the settings.
  SetModemLine(TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE);
  SetModemLine(TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE ||
                              dcb.fRtsControl == RTS_CONTROL_HANDSHAKE);
  dcb_ = dcb;
  dcb_.DCBlength = sizeof(DCB);
  return ERROR_SUCCESS;
}

DWORD TtyDevice::Purge(DWORD flags) {
  const bool input = (flags & PURGE_RXCLEAR) != 0;
  const bool output = (flags & PURGE_TXCLEAR) != 0;
  if (gone_) return kDeviceRemovedError;
  if (!input && !output) return ERROR_SUCCESS;
  const int queues = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  if (ioctl(fd_, TCFLSH, queues) != 0) return Failure(errno);
  if (input) marks_.Reset();
  return ERROR_SUCCESS;
}

DWORD TtyDevice::ClearError(DWORD& errors, COMSTAT& stat) {
  if (gone_) return kDeviceRemovedError;
  int input = 0;
  int output = 0;
  // The queue counts the marks' bytes too: a little more than a read delivers.
  if (ioctl(fd_, FIONREAD, &input) != 0) return Failure(errno);
  if (ioctl(fd_, TIOCOUTQ, &output) != 0) output = 0;
  errors = 0;
  UartErrorCounts counts;
  if (countsKept_ && ReadUartErrorCounts(fd_, counts)) {
    errors = CommErrorsBetween(countsAtClear_, counts);
    countsAtClear_ = counts;
  }
  if (markedSinceCleared_ && (errors & (CE_RXPARITY | CE_FRAME | CE_BREAK)) == 0)
    errors |= CE_RXPARITY;
  markedSinceCleared_ = false;
  stat = COMSTAT{};
  stat.cbInQue = static_cast<DWORD>(std::max(input, 0));
  stat.cbOutQue = static_cast<DWORD>(std::max(output, 0));
  return ERROR_SUCCESS;
}

DWORD TtyDevice::SetModemLine(int line, bool on) {
  return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? ERROR_SUCCESS : Failure(errno);
}

DWORD TtyDevice::Escape(DWORD function) {
  if (gone_) return kDeviceRemovedError;
  switch (function) {
    case SETRTS: return SetModemLine(TIOCM_RTS, true);
    case CLRRTS: return SetModemLine(TIOCM_RTS, false);
    case SETDTR: return SetModemLine(TIOCM_DTR, true);
    case CLRDTR: return SetModemLine(TIOCM_DTR, false);
    case SETBREAK: return ioctl(fd_, TIOCSBRK) == 0 ? ERROR_SUCCESS : LastErrno();
    case CLRBREAK: return ioctl(fd_, TIOCCBRK) == 0 ? ERROR_SUCCESS : LastErrno();
    case SETXOFF: return ioctl(fd_, TCXONC, TCOOFF) == 0 ? ERROR_SUCCESS : LastErrno();
    case SETXON: return ioctl(fd_, TCXONC, TCOON) == 0 ? ERROR_SUCCESS : LastErrno();
    default: return ERROR_INVALID_PARAMETER;
  }
}

DWORD TtyDevice::PresentEvents() {
  // EV_RXFLAG would need a look at the queued bytes, which a terminal only
  // gives by reading them: it is never reported here.
  int input = 0;
  return ioctl(fd_, FIONREAD, &input) == 0 && input > 0 ? EV_RXCHAR : 0;
}

DWORD TtyDevice::LineError() { return Gone() ? kDeviceRemovedError : ERROR_SUCCESS; }

DWORD TtyDevice::Begin(PendingIo& io) {
  if (Gone()) return kDeviceRemovedError;
  if (io.kind == IoKind::kRead) io.policy = ReadPolicy::For(timeouts, io.length, io.started);
  if (io.kind == IoKind::kWrite) io.deadline = WriteDeadline(timeouts, io.length, io.started);
  return ERROR_SUCCESS;
}

bool TtyDevice::Advance(PendingIo& io) {
  const Micros now = clock().Now();
  return io.kind == IoKind::kRead ? AdvanceRead(io, now) : AdvanceWrite(io, now);
}

ssize_t TtyDevice::ReadData(PendingIo& io) {
  BYTE* into = io.readBuffer + io.done;
  const std::size_t room = io.length - io.done;
  if (!marking_) {
    const ssize_t n = read(fd_, into, room);
    if (n > 0) io.done += static_cast<DWORD>(n);
    return n;
  }
  // The marks make the raw input longer than its data, never shorter, so
  // `room` raw bytes never decode to more than the read has room for.
  BYTE raw[256];
  const ssize_t n = read(fd_, raw, std::min(room, sizeof raw));
  if (n <= 0) return n;
  const MarkedInput::Decoded decoded =
      marks_.Decode(std::span<const BYTE>(raw, static_cast<std::size_t>(n)), into);
  markedSinceCleared_ = markedSinceCleared_ || decoded.marked;
  io.done += static_cast<DWORD>(decoded.count);
  return n;
}

bool TtyDevice::AdvanceRead(PendingIo& io, Micros now) {
  while (io.done < io.length) {
    // A mark's first bytes alone are progress too: the rest is read next.
    const ssize_t n = ReadData(io);
    if (n > 0) {
      io.lastByteAt = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      io.error = Failure(errno);
      return true;
    }
    // Nothing queued: a hung-up terminal reads as empty too, for good.
    if (n == 0 && Gone()) {
      io.error = kDeviceRemovedError;
      return true;
    }
    break;
  }
  return io.policy.Over(io.done, io.length, io.lastByteAt, now);
}

bool TtyDevice::AdvanceWrite(PendingIo& io, Micros now) {
  while (io.done < io.length) {
    const ssize_t n = write(fd_, io.writeBuffer + io.done, io.length - io.done);
    if (n > 0) {
      io.done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      io.error = Failure(errno);
      return true;
    }
    break;  // the kernel's queue is full
  }
  if (now >= io.deadline) return true;  // write time-out: complete with what was taken
  if (io.done < io.length) return false;
  // Complete only once the bytes have left, so that RTS may be dropped right
  // after. The output queue is watched first: tcdrain blocks without a limit,
  // which is safe only for the last bytes in the transmitter. That drain is a
  // wait, so the layer makes it, with its lock let go.
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
  if (io.drained) return true;
  io.drainFd = fd_;
  return false;
}

Micros TtyDevice::ByteTime() const {
  const DWORD baud = std::max<DWORD>(dcb_.BaudRate, 1);
  return 11u * 1000000u / baud + 1;
}

Wake TtyDevice::NextWake(const PendingIo& io) {
  switch (io.kind) {
    case IoKind::kRead:
      return Wake{io.policy.NextTimeLimit(io.done, io.lastByteAt), fd_, POLLIN};
    case IoKind::kWrite: {
      if (io.done < io.length) return Wake{io.deadline, fd_, POLLOUT};
      // Draining: look again after about the time the queued bytes take.
      int queued = 1;
      ioctl(fd_, TIOCOUTQ, &queued);
      const Micros drain = std::clamp<Micros>(static_cast<Micros>(std::max(queued, 1)) * ByteTime(),
                                              500, 20000);
      return Wake{std::min(io.deadline, clock().Now() + drain), -1, 0};
    }
    case IoKind::kWaitEvent:
      if ((eventMask & EV_RXCHAR) != 0) return Wake{kForever, fd_, POLLIN};
      return Wake{};
  }
  return Wake{};
}

void TtyDevice::Abandon(PendingIo&) {
  // Bytes already read stay in the caller's buffer; bytes already written are
  // on their way. Nothing is held back to undo.
}

}  // namespace kv::posix
