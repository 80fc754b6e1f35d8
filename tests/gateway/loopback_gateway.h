// A transparent TCP gateway on the loopback address for tests: it listens on
// 127.0.0.1 at a port of the system's choosing and carries the bytes of the
// connection it serves to a serial line (a pseudo-terminal whose other end a
// simulated meter serves) and back, as a serial-to-Ethernet converter does.
// One connection at a time; once it closes, the next one is taken.
//
// Without a line it is a silent gateway: it takes the connection and the
// bytes sent to it, and nothing ever comes back.
//
// It runs on a thread of its own, started by the constructor and ended by
// the destructor; CloseConnection is safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kv::test {

class LoopbackGateway {
 public:
  // `linePath`: the serial line behind the gateway; empty for none.
  explicit LoopbackGateway(const std::string& linePath = "");
  ~LoopbackGateway();
  LoopbackGateway(const LoopbackGateway&) = delete;
  LoopbackGateway& operator=(const LoopbackGateway&) = delete;

  // False when the listener or the line could not be set up (error() says why).
  bool ready() const { return thread_.joinable(); }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  // "tcp://127.0.0.1:PORT".
  std::string url() const;

  // Closes the connection being served, as a gateway that drops its client
  // does; returns once it is closed. With `reset`, it is reset (RST) rather
  // than closed in order.
  void CloseConnection(bool reset = false);
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void Serve();
  void Command(char command);

  int listener_ = -1;
  int line_ = -1;
  int wake_[2] = {-1, -1};  // commands to the serving thread
  int done_[2] = {-1, -1};  // its answers
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::string error_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: a connect is refused while
// this lives (the port is bound, so no other program takes it meanwhile).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace kv::test
