// The line a terminal shows while the tool waits for a meter that does not
// answer: "waiting for meter 12345678 to answer the data request … up to
// 2 s". The driver blocks inside ReadRegister, so a thread of the tool draws
// the line, from the moment an exchange has run longer than an answer takes
// until it ends, counting down to the longest the exchange can take. It is
// cleared before anything else is written to the terminal.
//
// Everything that goes to standard error while a notice may be up goes
// through WriteLine, under the notice's lock; with the notice off (standard
// error is no terminal, or --json) WriteLine writes straight through and no
// thread runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace kv::cli {

class WaitNotice {
 public:
  WaitNotice(std::ostream& terminal, bool shown);
  ~WaitNotice();
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;

  // An exchange begins: `waiting` ("waiting for meter 12345678 to answer the
  // data request") is shown once it has gone on for `quiet`, with the time
  // left until `longest`.
  void Begin(std::string waiting, std::chrono::milliseconds quiet,
             std::chrono::milliseconds longest);
  // The exchange has ended: the notice goes.
  void End();
  // A line of other output (without its newline).
  void WriteLine(const std::string& line);

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  void DrawLocked(Clock::time_point now);
  void ClearLocked();

  std::ostream& terminal_;
  const bool shown_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool armed_ = false;
  std::string waiting_;
  Clock::time_point showAt_;
  Clock::time_point giveUpAt_;
  std::string drawn_;           // the notice on the terminal now
  std::size_t drawnWidth_ = 0;  // its characters
  std::thread thread_;          // last: it starts once the rest is set
};

}  // namespace kv::cli
