/*
 * Makes a pseudo-terminal stand in for a serial line, with the test on the master and the port on
 * the slave. Create opens the pair, gives it a COM number and puts the slave's path in the
 * environment, so it has to run before the port opens portName(). Send and Collect then work on
 * the master, and the destructor takes the variable back.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "support/port_peer_on_pty.h"

namespace kv::test {

namespace {

// Counts up and is not reused, so lines alive together have variables of their own: COM40 first,
// then COM41.
int nextComNumber = 40;

}  // namespace

PortPeerOnPty::~PortPeerOnPty() {
  unsetenv(variable_.c_str());
  if (master_ >= 0) close(master_);
  // Held open since Create, so that reads on the master do not fail with EIO while the port is
  // closed.
  close(slave_);
}

std::unique_ptr<PortPeerOnPty> PortPeerOnPty::Create(std::string& whyNot) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    whyNot = "openpty failed";
    return nullptr;
  }
  // The master side stays raw: bytes go through unchanged in both directions.
  termios raw{};
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);
  const int number = nextComNumber++;
  auto line = std::unique_ptr<PortPeerOnPty>(new PortPeerOnPty(master, slave, name, number));
  setenv(line->variable_.c_str(), name, 1);
  return line;
}

PortPeerOnPty::PortPeerOnPty(int master, int slave, std::string path, int comNumber)
    : master_(master),
      slave_(slave),
      path_(std::move(path)),
      comNumber_(comNumber),
      variable_("KESTROVALDE_COM" + std::to_string(comNumber)) {}

std::string PortPeerOnPty::portName() const { return "\\\\.\\COM" + std::to_string(comNumber_); }

bool PortPeerOnPty::Send(const std::vector<std::uint8_t>& bytes) {
  return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::uint8_t> PortPeerOnPty::Collect(std::size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint8_t> got;
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    std::uint8_t buffer[256];
    // Takes no more than is still missing: for a count of 300 at most 256 bytes, then the other
    // 44. Later bytes stay in the terminal for the next call.
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

bool PortPeerOnPty::WaitForInput(int timeoutMs) {
  pollfd p{slave_, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

void PortPeerOnPty::HangUp() {
  close(master_);
  // Keeps the destructor from closing the descriptor again, when its number may belong to another
  // file.
  master_ = -1;
}

std::unique_ptr<PortPeer> PortPeer::Open(std::string& whyNot) {
  return PortPeerOnPty::Create(whyNot);
}

}  // namespace kv::test
