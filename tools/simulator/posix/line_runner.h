// Serves a MeterBus, or one MeterSlave alone, on a serial line: a
// pseudo-terminal pair it opens itself (the master reads the slave side's
// path), or an existing tty. It reads the line with poll(), feeds the
// meters, and writes each byte the bus line carries once it has arrived:
// answers after their response delays, one byte every 11 bit times.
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

  ~LineRunner();
  LineRunner(const LineRunner&) = delete;
  LineRunner& operator=(const LineRunner&) = delete;

  // Where a master connects: the pseudo-terminal's slave path, or the tty's path.
  const std::string& path() const { return path_; }
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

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
  PollResult Fail(const std::string& what);

  std::unique_ptr<MeterBus> ownBus_;  // the bus of a lone meter the runner was given
  MeterBus& bus_;
  int lineFd_;
  int heldFd_;  // our own handle on the pseudo-terminal's slave side, or -1
  int stopRead_ = -1;
  int stopWrite_ = -1;
  std::string path_;
  std::string error_;
  Observer observer_;
  std::deque<std::uint8_t> unwritten_;  // arrived on the bus line, not taken by the tty yet
  Clock::time_point lastInput_{};
  bool writeBlocked_ = false;
  bool stopped_ = false;
};

}  // namespace kv::sim
