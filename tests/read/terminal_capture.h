// A pseudo-terminal for a program's standard error, as a person's terminal
// would take it, and what it shows in the end: carriage returns overwrite
// the line from its start, as a terminal does, so a notice that was drawn
// and cleared leaves nothing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

class TerminalCapture {
 public:
  TerminalCapture() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    // No line-end translation: the bytes as the program wrote them.
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    reader_ = std::thread([this] { Read(); });
  }
  ~TerminalCapture() { Stop(); }
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;

  // The terminal's side for the program.
  int terminal() const { return slave_; }

  // Everything written until the program ended, raw.
  std::string Stop() {
    if (reader_.joinable()) {
      stopping_ = true;
      reader_.join();
    }
    for (int* fd : {&slave_, &master_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    return written_;
  }

  // The lines a terminal shows of `raw`: each carriage return goes back to
  // the line's start, and later characters (UTF-8 sequences, as a terminal
  // counts them) overwrite earlier ones.
  static std::vector<std::string> Shown(const std::string& raw) {
    std::vector<std::string> lines;
    std::istringstream in(raw);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cells;
      std::size_t column = 0;
      for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\r') {
          column = 0;
          ++i;
          continue;
        }
        std::size_t length = 1;
        while (i + length < line.size() &&
               (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80)
          ++length;
        const std::string character = line.substr(i, length);
        i += length;
        if (column < cells.size()) {
          cells[column] = character;
        } else {
          cells.push_back(character);
        }
        ++column;
      }
      std::string screen;
      for (const std::string& cell : cells) screen += cell;
      while (!screen.empty() && screen.back() == ' ') screen.pop_back();
      if (!screen.empty()) lines.push_back(screen);
    }
    return lines;
  }

 private:
  void Read() {
    char buffer[4096];
    // Until asked to stop, and then until nothing more is there.
    for (;;) {
      pollfd pfd{master_, POLLIN, 0};
      const bool stopping = stopping_.load();
      const int ready = poll(&pfd, 1, stopping ? 0 : 50);
      if (ready > 0 && (pfd.revents & POLLIN) != 0) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
          written_.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
      }
      if (stopping) return;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stopping_{false};
  std::string written_;
  std::thread reader_;
};

}  // namespace kv::test
