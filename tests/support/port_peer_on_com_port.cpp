// PortPeer under Wine: tests/serial/run-with-pty-pair.sh joins COM1 and COM2
// through a pseudo-terminal pair and names them in KV_SERIAL_PORT and KV_SERIAL_PEER.
// The test talks on the peer port with plain synchronous Win32 I/O.
#include <windows.h>

#include <cstdlib>

#include "support/port_peer.h"

namespace kv::test {

namespace {

class PortPeerOnComPort final : public PortPeer {
 public:
  PortPeerOnComPort(std::string port, HANDLE peer) : port_(std::move(port)), peer_(peer) {}
  ~PortPeerOnComPort() override { CloseHandle(peer_); }

  std::string portName() const override { return port_; }

  bool Send(const std::vector<std::uint8_t>& bytes) override {
    DWORD written = 0;
    return WriteFile(peer_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

  std::vector<std::uint8_t> Collect(std::size_t count, int timeoutMs) override {
    COMMTIMEOUTS timeouts{0, 0, static_cast<DWORD>(timeoutMs), 0, 0};
    SetCommTimeouts(peer_, &timeouts);
    std::vector<std::uint8_t> got(count);
    DWORD read = 0;
    // Wine ends a read that ran into its time-out with ERROR_TIMEOUT; the
    // bytes it got are still counted.
    ReadFile(peer_, got.data(), static_cast<DWORD>(count), &read, nullptr);
    got.resize(read);
    return got;
  }

 private:
  std::string port_;
  HANDLE peer_;
};

}  // namespace

std::unique_ptr<PortPeer> PortPeer::Open(std::string& whyNot) {
  const char* port = std::getenv("KV_SERIAL_PORT");
  const char* peer = std::getenv("KV_SERIAL_PEER");
  if (port == nullptr || peer == nullptr) {
    whyNot = "no serial line: run through run-with-pty-pair.sh";
    return nullptr;
  }
  HANDLE handle = CreateFileA(peer, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    whyNot = std::string("cannot open the peer port ") + peer;
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(handle, &dcb);
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  SetCommState(handle, &dcb);
  PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return std::make_unique<PortPeerOnComPort>(port, handle);
}

}  // namespace kv::test
