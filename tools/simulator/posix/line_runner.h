// Serves a MeterBus, or one MeterSlave alone, on a serial line: a
// pseudo-terminal pair it opens itself (the master reads the slave side's
// path), an existing tty, or a TCP listener that plays a transparent
// serial-to-Ethernet gateway. It reads the line with poll(), feeds the
// meters, and writes each byte the bus line carries once it has arrived:
// answers after their response delays, one byte every 11 bit times at the
// rate the answering meter talks at.
//
// The rate the master talks at: a pseudo-terminal carries none, so every
// meter hears every frame whatever rate it was switched to, unless the
// runner reads the rate the client set on the terminal (ReadTerminalRate:
// the terminal starts at the bus line's rate); a gateway's serial side is
// fixed at the bus line's rate, so a meter switched away from it no longer
// hears the gateway until it falls back; on a tty the device stays at the
// bus line's rate as well.
//
// The gateway serves one client at a time: a second connection is accepted
// and closed at once, unread. The client's close ends its session and the
// listener waits for the next; the rest of answers still on their way to
// the client that left is dropped, so that a new session starts on a quiet
// line, and so is whatever the line carries while no client is connected. Bytes go out one by
// one with Nagle's algorithm off, so the client sees the line's pacing.
//
// The runner starts no thread. Drive it with Poll() or Run(); a test may run
// it on a thread of its own and end it with Stop(), which is safe from any
// thread and from a signal handler.
//
// A pseudo-terminal carries no parity, so on one the runner ignores the line
// format; on a real port it asks for 8E1, the M-Bus format, and takes 8N1
// where the device refuses parity.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/simulator/answer.h"
#include "tools/simulator/meter_bus.h"
#include "tools/simulator/meter_slave.h"

namespace kv::sim {

class LineRunner {
 public:
  // Called on the runner's thread for every chunk read and for every idle
  // flush (received empty), with the answers they produced.
  using Observer = std::function<void(std::span<const std::uint8_t> received,
                                      const std::vector<Answer>& answers)>;

  enum class PollResult { kContinue, kStopped, kFailed };

  // An unfinished frame is given up after the line has been quiet this long.
  static constexpr std::chrono::milliseconds kIdleFlush{100};

  // A new pseudo-terminal pair in raw mode. The runner keeps the slave side
  // open too, so the master side never hangs up while no client is attached.
  static std::unique_ptr<LineRunner> OpenPseudoTerminal(MeterBus& bus, std::string* error);
  // An existing tty (or a pseudo-terminal's slave side), raw, at the bus line's baud rate.
  static std::unique_ptr<LineRunner> OpenDevice(MeterBus& bus, const std::string& path,
                                                std::string* error);
  // The same for one meter alone on the line.
  static std::unique_ptr<LineRunner> OpenPseudoTerminal(MeterSlave& slave, std::string* error);
  static std::unique_ptr<LineRunner> OpenDevice(MeterSlave& slave, const std::string& path,
                                                std::string* error);
  // A TCP listener on `host` (dotted IPv4) and `port` (0: a free one).
  static std::unique_ptr<LineRunner> OpenTcpListener(MeterBus& bus, const std::string& host,
                                                     std::uint16_t port, std::string* error);

  // A pseudo-terminal only: the meters hear the master at the rate its
  // client set on the terminal (see above). Sets the terminal to the bus
  // line's rate first. False when the rate cannot be set.
  bool ReadTerminalRate(std::string* error);

  ~LineRunner();
  LineRunner(const LineRunner&) = delete;
  LineRunner& operator=(const LineRunner&) = delete;

  // Where a master connects: the pseudo-terminal's slave path, the tty's
  // path, or tcp://HOST:PORT with the port listened on.
  const std::string& path() const { return path_; }
  // Connections that had a session, and ones refused while another had it.
  int sessions() const { return sessions_; }
  int refusedConnections() const { return refused_; }
  void SetObserver(Observer observer) { observer_ = std::move(observer); }
  // Called on the runner's thread when a gateway's client connects, closes,
  // or is refused while another is served.
  enum class SessionEvent { kConnected, kClosed, kRefused };
  using SessionObserver = std::function<void(SessionEvent)>;
  void SetSessionObserver(SessionObserver observer) { sessionObserver_ = std::move(observer); }

  // Waits up to timeoutMs (negative: until something happens) for input, a due
  // byte or Stop(), and handles it. kStopped once Stop() was called; kFailed
  // when the line broke (error() tells why).
  PollResult Poll(int timeoutMs);
  // Polls until Stop(): true, or until the line breaks: false.
  bool Run();
  // Asks Poll/Run to return kStopped. Async-signal-safe.
  void Stop();

  const std::string& error() const { return error_; }

 private:
  using Clock = std::chrono::steady_clock;

  static std::unique_ptr<LineRunner> OpenPseudoTerminal(std::unique_ptr<MeterBus> own,
                                                        MeterBus& bus, std::string* error);
  static std::unique_ptr<LineRunner> OpenDevice(std::unique_ptr<MeterBus> own, MeterBus& bus,
                                                const std::string& path, std::string* error);
  LineRunner(std::unique_ptr<MeterBus> own, MeterBus& bus, int lineFd, int heldFd,
             std::string path);
  bool OpenStopPipe(std::string* error);
  bool ReadInput(Clock::time_point now);
  bool WriteDue(Clock::time_point now);
  void AcceptClient();
  void EndSession();
  std::optional<std::uint32_t> MasterBaud() const;
  PollResult Fail(const std::string& what);

  std::unique_ptr<MeterBus> ownBus_;  // the bus of a lone meter the runner was given
  MeterBus& bus_;
  int lineFd_;
  int heldFd_;  // our own handle on the pseudo-terminal's slave side, or -1
  int listenFd_ = -1;  // the gateway's listening socket; lineFd_ is its client, or -1
  bool terminalRate_ = false;
  std::uint32_t gatewayBaud_ = 0;  // the gateway's serial side, fixed
  LineTime dropUntil_{LineTime::min()};  // bytes arriving by then answered a closed session
  int stopRead_ = -1;
  int stopWrite_ = -1;
  std::string path_;
  std::string error_;
  Observer observer_;
  SessionObserver sessionObserver_;
  std::deque<std::uint8_t> unwritten_;  // arrived on the bus line, not taken by the tty yet
  Clock::time_point lastInput_{};
  bool writeBlocked_ = false;
  bool stopped_ = false;
  int sessions_ = 0;
  int refused_ = 0;
};

}  // namespace kv::sim
