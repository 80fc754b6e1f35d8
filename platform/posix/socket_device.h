// A serial device behind a transparent TCP gateway ("tcp://HOST:PORT"): the
// gateway puts the bytes sent to it on its serial line and sends back what
// the line carries, with the line's settings fixed on the gateway itself.
//
// So the port has no line settings of its own: SetCommState takes any valid
// DCB and GetCommState reads it back, RTS and DTR are accepted and change
// nothing. Time still follows the DCB's baud rate, as on a serial line: a
// write completes once its bytes would have left the gateway at that rate
// (start bit, data bits, parity and stop bits a character), and reads follow
// COMMTIMEOUTS as on a terminal. The input queue is the socket's.
//
// A gateway that closes the connection, or resets it, is a device that is
// gone: once what it sent before has been read, every later read, write,
// event wait and call on the handle fails with ERROR_DEVICE_REMOVED, as a
// terminal whose device is gone does (tty_device.h).
#pragma once

#include <memory>
#include <string>

#include "comm_device.h"

namespace kv::posix {

// What CreateFileA reports for a gateway it cannot open.
inline constexpr DWORD kMalformedGatewayError = ERROR_INVALID_NAME;   // not tcp://HOST:PORT
inline constexpr DWORD kUnknownGatewayHostError = ERROR_BAD_NETPATH;  // the name does not resolve
inline constexpr DWORD kGatewayRefusedError = ERROR_CONNECTION_REFUSED;  // nothing listens there
inline constexpr DWORD kGatewayUnreachableError = ERROR_HOST_UNREACHABLE;
inline constexpr DWORD kGatewayTimedOutError = ERROR_TIMEOUT;  // no answer to the connect

class SocketDevice final : public CommDevice {
 public:
  // Connects to the gateway `name` names, waiting at most the connect limit
  // of gateway_connect.h; call it without the layer lock. A gateway open
  // through this layer already is refused with ERROR_ACCESS_DENIED, as a
  // COM port open already is.
  static std::unique_ptr<SocketDevice> Open(const std::string& name, DWORD& error);
  ~SocketDevice() override;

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
  SocketDevice(int fd, std::string key);
  bool AdvanceRead(PendingIo& io, Micros now);
  bool AdvanceWrite(PendingIo& io, Micros now);
  // Time one character takes at the DCB's rate and format.
  Micros CharacterTime() const;
  std::size_t QueuedInput() const;
  // The Win32 error for a failed call's errno; one that says the
  // connection is gone marks the device so.
  DWORD Failure(int error);
  // True once the gateway has closed or reset the connection and nothing it
  // sent before is left to read.
  bool Gone();

  int fd_;
  std::string key_;  // the gateway as the table of open gateways knows it
  DCB dcb_{};
  bool gone_ = false;
  Micros lineFreeAt_ = 0;  // when the gateway has sent everything written so far
};

}  // namespace kv::posix
