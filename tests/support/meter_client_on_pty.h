// The bus master's end of a line to a simulated meter on a pseudo-terminal
// (the line runner's, or that of `kestrovalde simulate --pty`): writes
// requests and collects answers, waiting with poll() under a deadline, never
// with sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

class MeterClientOnPty {
 public:
  explicit MeterClientOnPty(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) MakeRaw();
  }
  // Takes over an open descriptor (such as a pseudo-terminal's master side).
  explicit MeterClientOnPty(int fd) : fd_(fd) {}
  ~MeterClientOnPty() {
    if (fd_ >= 0) close(fd_);
  }
  MeterClientOnPty(const MeterClientOnPty&) = delete;
  MeterClientOnPty& operator=(const MeterClientOnPty&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  bool Write(const std::vector<std::uint8_t>& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Collects bytes until `count` have come or `timeout` has passed.
  std::vector<std::uint8_t> Read(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) break;
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      std::uint8_t buffer[512];
      const ssize_t got = read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

 private:
  void MakeRaw() {
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) return;
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
  }

  int fd_;
};

}  // namespace kv::test
