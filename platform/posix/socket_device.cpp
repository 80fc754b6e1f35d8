#include "socket_device.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>

#include "errno_to_win32.h"
#include "gateway_address.h"
#include "gateway_connect.h"
#include "line_settings_check.h"
#include "tty_device.h"

namespace kv::posix {

using gateway::ConnectToGateway;
using gateway::GatewayAddress;
using gateway::GatewayConnection;
using gateway::GatewayFailure;
using gateway::ParseGatewayAddress;

namespace {

// Gateways open through this layer, by host and port. Most gateways serve
// one connection at a time, and a COM port is one program's at a time: a
// second open from this process is refused as a second open of a terminal
// is. The table has a lock of its own, since gateways are opened and closed
// without the layer lock (a connect waits).
class OpenGatewayTable {
 public:
  bool Reserve(const std::string& key) {
    const std::lock_guard lock(mutex_);
    return open_.insert(key).second;
  }
  void Release(const std::string& key) {
    const std::lock_guard lock(mutex_);
    open_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> open_;
};

OpenGatewayTable& OpenGateways() {
  static OpenGatewayTable open;
  return open;
}

std::string KeyOf(const GatewayAddress& address) {
  std::string host = address.host;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return GatewayAddress{host, address.port}.text();
}

DWORD Win32ErrorOf(const GatewayConnection& connection) {
  switch (connection.failure) {
    case GatewayFailure::kNone:
      return ERROR_SUCCESS;
    case GatewayFailure::kNoSuchHost:
      return kUnknownGatewayHostError;
    case GatewayFailure::kRefused:
      return kGatewayRefusedError;
    case GatewayFailure::kUnreachable:
      return kGatewayUnreachableError;
    case GatewayFailure::kTimedOut:
      return kGatewayTimedOutError;
    case GatewayFailure::kOther:
      break;
  }
  return connection.systemError != 0 ? Win32ErrorFromErrno(connection.systemError)
                                     : ERROR_GEN_FAILURE;
}

// The errno values with which a socket says that its connection is gone.
bool ConnectionGoneErrno(int error) {
  return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
         error == EHOSTUNREACH || error == ENETUNREACH;
}

}  // namespace

std::unique_ptr<SocketDevice> SocketDevice::Open(const std::string& name, DWORD& error) {
  const std::optional<GatewayAddress> address = ParseGatewayAddress(name);
  if (!address) {
    error = kMalformedGatewayError;
    return nullptr;
  }
  const std::string key = KeyOf(*address);
  if (!OpenGateways().Reserve(key)) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  const GatewayConnection connection = ConnectToGateway(*address);
  if (connection.fd < 0) {
    OpenGateways().Release(key);
    error = Win32ErrorOf(connection);
    return nullptr;
  }
  error = ERROR_SUCCESS;
  return std::unique_ptr<SocketDevice>(new SocketDevice(connection.fd, key));
}

SocketDevice::SocketDevice(int fd, std::string key) : fd_(fd), key_(std::move(key)) {
  // Windows' default for a COM port; the driver sets its own.
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = 9600;
  dcb_.fBinary = 1;
  dcb_.ByteSize = 8;
  dcb_.Parity = NOPARITY;
  dcb_.StopBits = ONESTOPBIT;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
}

SocketDevice::~SocketDevice() {
  close(fd_);
  OpenGateways().Release(key_);
}

DWORD SocketDevice::Failure(int error) {
  if (!ConnectionGoneErrno(error)) return Win32ErrorFromErrno(error);
  gone_ = true;
  return kDeviceRemovedError;
}

std::size_t SocketDevice::QueuedInput() const {
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) != 0) return 0;
  return static_cast<std::size_t>(std::max(queued, 0));
}

bool SocketDevice::Gone() {
  if (gone_) return true;
  // A closed connection polls as such for good. What the gateway sent
  // before it closed is still read; a reset one has nothing left.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return false;
  if ((p.revents & (POLLERR | POLLNVAL)) != 0) gone_ = true;
  if ((p.revents & (POLLHUP | POLLRDHUP)) != 0 && QueuedInput() == 0) gone_ = true;
  return gone_;
}

DWORD SocketDevice::SetupQueues(DWORD, DWORD) { return ERROR_SUCCESS; }

DWORD SocketDevice::GetState(DCB& dcb) {
  if (Gone()) return kDeviceRemovedError;
  dcb = dcb_;
  return ERROR_SUCCESS;
}

DWORD SocketDevice::SetState(const DCB& dcb) {
  if (Gone()) return kDeviceRemovedError;
  if (const DWORD error = CheckLineSettings(dcb); error != ERROR_SUCCESS) return error;
  // The gateway's serial side keeps its own settings; these set the timing.
  dcb_ = dcb;
  dcb_.DCBlength = sizeof(DCB);
  return ERROR_SUCCESS;
}

DWORD SocketDevice::Purge(DWORD flags) {
  if (Gone()) return kDeviceRemovedError;
  // What was written is with the gateway already: nothing to take back.
  if ((flags & PURGE_RXCLEAR) == 0) return ERROR_SUCCESS;
  BYTE discard[512];
  for (std::size_t left = QueuedInput(); left > 0;) {
    const ssize_t n = recv(fd_, discard, std::min(left, sizeof discard), MSG_DONTWAIT);
    if (n > 0) {
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Failure(errno);
    break;
  }
  return ERROR_SUCCESS;
}

DWORD SocketDevice::ClearError(DWORD& errors, COMSTAT& stat) {
  if (Gone()) return kDeviceRemovedError;
  // The gateway reports no line errors over a transparent connection.
  errors = 0;
  stat = COMSTAT{};
  stat.cbInQue = static_cast<DWORD>(QueuedInput());
  const Micros now = clock().Now();
  const Micros character = CharacterTime();
  if (lineFreeAt_ > now)
    stat.cbOutQue = static_cast<DWORD>((lineFreeAt_ - now + character - 1) / character);
  return ERROR_SUCCESS;
}

DWORD SocketDevice::Escape(DWORD function) {
  if (Gone()) return kDeviceRemovedError;
  switch (function) {
    case SETRTS:
    case CLRRTS:
    case SETDTR:
    case CLRDTR:
    case SETXOFF:
    case SETXON:
    case SETBREAK:
    case CLRBREAK:
      return ERROR_SUCCESS;  // no modem lines reach the gateway's serial side
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

DWORD SocketDevice::PresentEvents() { return QueuedInput() > 0 ? EV_RXCHAR : 0; }

DWORD SocketDevice::LineError() { return Gone() ? kDeviceRemovedError : ERROR_SUCCESS; }

DWORD SocketDevice::Begin(PendingIo& io) {
  if (Gone()) return kDeviceRemovedError;
  if (io.kind == IoKind::kRead) io.policy = ReadPolicy::For(timeouts, io.length, io.started);
  if (io.kind == IoKind::kWrite) {
    io.deadline = WriteDeadline(timeouts, io.length, io.started);
    io.transmitStart = std::max(io.started, lineFreeAt_);
    io.readyAt = io.transmitStart + static_cast<Micros>(io.length) * CharacterTime();
    lineFreeAt_ = io.readyAt;
  }
  return ERROR_SUCCESS;
}

bool SocketDevice::Advance(PendingIo& io) {
  const Micros now = clock().Now();
  return io.kind == IoKind::kRead ? AdvanceRead(io, now) : AdvanceWrite(io, now);
}

bool SocketDevice::AdvanceRead(PendingIo& io, Micros now) {
  while (io.done < io.length) {
    const ssize_t n = recv(fd_, io.readBuffer + io.done, io.length - io.done, MSG_DONTWAIT);
    if (n > 0) {
      io.done += static_cast<DWORD>(n);
      io.lastByteAt = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // Closed: the bytes that came before the close are this read's; the
      // next call fails.
      gone_ = true;
      if (io.done == 0) io.error = kDeviceRemovedError;
      return true;
    }
    if (errno != EAGAIN) {
      io.error = Failure(errno);
      return true;
    }
    break;
  }
  return io.policy.Over(io.done, io.length, io.lastByteAt, now);
}

bool SocketDevice::AdvanceWrite(PendingIo& io, Micros now) {
  while (io.done < io.length) {
    const ssize_t n =
        send(fd_, io.writeBuffer + io.done, io.length - io.done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      io.done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      io.error = Failure(errno);
      return true;
    }
    break;  // the socket's queue is full
  }
  if (now >= io.deadline) return true;  // write time-out: complete with what was taken
  // Complete once the gateway has put the bytes on its line, as a serial
  // port completes once they have left its transmitter.
  return io.done == io.length && now >= io.readyAt;
}

Micros SocketDevice::CharacterTime() const {
  const DWORD baud = std::max<DWORD>(dcb_.BaudRate, 1);
  const bool parity = dcb_.Parity != NOPARITY;
  // Counted in half bits, for 1.5 stop bits.
  const unsigned stopHalfBits = dcb_.StopBits == ONESTOPBIT     ? 2u
                                : dcb_.StopBits == ONE5STOPBITS ? 3u
                                                                : 4u;
  const std::uint64_t halfBits = 2u * (1u + dcb_.ByteSize + (parity ? 1u : 0u)) + stopHalfBits;
  return (halfBits * 1000000u + baud) / (2u * baud);
}

Wake SocketDevice::NextWake(const PendingIo& io) {
  switch (io.kind) {
    case IoKind::kRead:
      return Wake{io.policy.NextTimeLimit(io.done, io.lastByteAt), fd_, POLLIN};
    case IoKind::kWrite:
      if (io.done < io.length) return Wake{io.deadline, fd_, POLLOUT};
      return Wake{std::min(io.readyAt, io.deadline)};
    case IoKind::kWaitEvent:
      // A close ends the wait as well as input does.
      return Wake{kForever, fd_,
                  static_cast<short>((eventMask & EV_RXCHAR) != 0 ? POLLIN : POLLRDHUP)};
  }
  return Wake{};
}

void SocketDevice::Abandon(PendingIo&) {
  // Bytes read are in the caller's buffer; bytes written are with the gateway.
}

}  // namespace kv::posix
