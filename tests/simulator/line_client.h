// The master's end of a serial line in tests: writes requests and collects
// answers, waiting with poll() under a deadline, never with sleeps.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::sim::test {

class LineClient {
 public:
  explicit LineClient(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) MakeRaw();
  }
  // Takes over an open descriptor (such as a pseudo-terminal's master side).
  explicit LineClient(int fd) : fd_(fd) {}
  ~LineClient() {
    if (fd_ >= 0) close(fd_);
  }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // The terminal's rate, as a master switches its port (`speed` B2400, ...).
  bool SetSpeed(speed_t speed) {
    termios settings{};
    return tcgetattr(fd_, &settings) == 0 && cfsetspeed(&settings, speed) == 0 &&
           tcsetattr(fd_, TCSANOW, &settings) == 0;
  }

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

// A socket connected to "tcp://127.0.0.1:PORT", or -1.
inline int ConnectLoopback(const std::string& address) {
  const std::string prefix = "tcp://127.0.0.1:";
  if (address.rfind(prefix, 0) != 0) return -1;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(prefix.size()))));
  inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace kv::sim::test
