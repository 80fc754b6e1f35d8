#include "gateway/loopback_gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kv::test {

namespace {

// A socket bound to 127.0.0.1 at a port of the system's choosing.
int BoundLoopbackSocket(std::uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still zero here, so bind lets the kernel pick a free one and getsockname reads it
  // back.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

std::string LoopbackUrl(std::uint16_t port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// Writes all of `bytes` to `fd`; false when it cannot take them.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A short write moves on to the rest: if 2 of 5 bytes are taken, the next pass offers the
    // remaining 3.
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackGateway::LoopbackGateway(const std::string& linePath) {
  listener_ = BoundLoopbackSocket(&port_);
  if (listener_ < 0 || listen(listener_, 4) != 0) {
    error_ = std::string("listen: ") + std::strerror(errno);
    return;
  }
  if (!linePath.empty()) {
    line_ = open(linePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line_ < 0) {
      error_ = linePath + ": " + std::strerror(errno);
      return;
    }
    termios raw{};
    tcgetattr(line_, &raw);
    // Raw mode stops the terminal layer from echoing, line-buffering or translating bytes, so
    // binary data passes unchanged.
    cfmakeraw(&raw);
    tcsetattr(line_, TCSANOW, &raw);
  }
  if (pipe2(wake_, O_CLOEXEC) != 0 || pipe2(done_, O_CLOEXEC) != 0) {
    error_ = "pipe";
    return;
  }
  // Started last, since Serve uses the descriptors above; an earlier return leaves the thread
  // unjoinable, which ready() reports as false.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackGateway::~LoopbackGateway() {
  if (thread_.joinable()) {
    Command('q');
    thread_.join();
  }
  // Closed only after the join, when Serve no longer uses them; -1 marks one never opened or a
  // line Serve has already closed.
  for (int fd : {listener_, line_, wake_[0], wake_[1], done_[0], done_[1]})
    if (fd >= 0) close(fd);
}

std::string LoopbackGateway::url() const { return LoopbackUrl(port_); }

void LoopbackGateway::Command(char command) {
  if (!WriteAll(wake_[1], &command, 1)) return;
  char answer = 0;
  while (read(done_[0], &answer, 1) < 0 && errno == EINTR) {
  }
}

void LoopbackGateway::CloseConnection(bool reset) { Command(reset ? 'r' : 'c'); }

void LoopbackGateway::Serve() {
  int client = -1;
  auto drop = [&client](bool reset) {
    if (client < 0) return;
    if (reset) {
      // Lingering for zero seconds makes close send RST and discard unsent data.
      const linger abort{1, 0};
      setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(client);
    client = -1;
  };
  char buffer[512];
  for (;;) {
    // Slot 0 is the command pipe, slot 1 the client or listener, slot 2 the line while it is open.
    std::vector<pollfd> watch{{wake_[0], POLLIN, 0}};
    // The next client is taken once the one served has gone.
    watch.push_back({client >= 0 ? client : listener_, POLLIN, 0});
    if (line_ >= 0) watch.push_back({line_, POLLIN, 0});
    if (poll(watch.data(), watch.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((watch[0].revents & POLLIN) != 0) {
      char command = 0;
      if (read(wake_[0], &command, 1) != 1) break;
      if (command == 'q') {
        drop(false);
        const char answer = 0;
        WriteAll(done_[1], &answer, 1);
        return;
      }
      drop(command == 'r');
      const char answer = 0;
      WriteAll(done_[1], &answer, 1);
      // Poll again: slot 1 may describe the client just dropped, and acting on it would block in
      // accept4.
      continue;
    }
    // Hangups and errors count too, so that the read below notices them and drops the client.
    if (watch[1].revents != 0) {
      if (client < 0) {
        client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) ++connections_;
      } else {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) {
          drop(false);  // the client has gone
        } else if (line_ >= 0) {
          WriteAll(line_, buffer, static_cast<std::size_t>(n));
        }
      }
    }
    if (line_ >= 0 && watch.size() > 2 && watch[2].revents != 0) {
      const ssize_t n = read(line_, buffer, sizeof buffer);
      // What the line carries while no client is connected is lost, as on a
      // gateway without buffering.
      if (n > 0 && client >= 0) WriteAll(client, buffer, static_cast<std::size_t>(n));
      // A line left open after its end would make every poll return at once.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        close(line_);  // the line's far end has gone: the gateway falls silent
        line_ = -1;
      }
    }
  }
}

// Bound but never passed to listen, so the kernel refuses connects.
RefusingPort::RefusingPort() { socket_ = BoundLoopbackSocket(&port_); }

RefusingPort::~RefusingPort() {
  if (socket_ >= 0) close(socket_);
}

std::string RefusingPort::url() const { return LoopbackUrl(port_); }

}  // namespace kv::test
