// A meter on a pseudo-terminal that answers as the simulator never does: it
// acknowledges every selection and the global readout request (E5), and
// answers every class 2 data request with the bytes it was given, such as
// another meter's reply or a reply of another make's layout. It serves from
// a thread of its own until it is destroyed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/master_frames.h"

namespace kv::test {

class ScriptedMeterOnPty {
 public:
  explicit ScriptedMeterOnPty(std::vector<std::uint8_t> reply) : reply_(std::move(reply)) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    path_ = name;
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedMeterOnPty() {
    if (thread_.joinable()) {
      const char stop = 1;
      (void)!write(stop_[1], &stop, 1);
      thread_.join();
    }
    for (int fd : {stop_[0], stop_[1], slave_, master_}) {
      if (fd >= 0) close(fd);
    }
  }
  ScriptedMeterOnPty(const ScriptedMeterOnPty&) = delete;
  ScriptedMeterOnPty& operator=(const ScriptedMeterOnPty&) = delete;

  const std::string& path() const { return path_; }
  int requests() const { return requests_.load(); }

 private:
  void Serve() {
    std::vector<std::uint8_t> pending;
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      std::uint8_t buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      pending.insert(pending.end(), buffer, buffer + got);
      AnswerWhole(pending);
    }
  }

  // Answers each whole frame at the front: a short frame 10 C A CS 16 (the
  // data request) with the reply, a long frame 68 L L 68 ... 16 (selection,
  // global readout request) with E5. Bytes that start no frame are dropped.
  void AnswerWhole(std::vector<std::uint8_t>& pending) {
    while (const std::size_t size = WholeFrameAtFront(pending)) {
      ++requests_;
      const std::vector<std::uint8_t> answer =
          pending[0] == 0x10 ? reply_ : std::vector<std::uint8_t>{0xE5};
      (void)!write(master_, answer.data(), answer.size());
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }

  const std::vector<std::uint8_t> reply_;
  int master_ = -1;
  int slave_ = -1;
  int stop_[2] = {-1, -1};
  std::string path_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace kv::test
