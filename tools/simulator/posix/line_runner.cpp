/*
 * Carries bytes between a file descriptor and a simulated meter bus, keeping the timing the bus
 * gives each byte. The Open functions build a runner around a pseudo-terminal, a tty or a TCP
 * listener, and each ends by making the pipe that Stop() writes to. Poll() does one pass: it
 * sleeps until input, a stop, a due byte or the idle limit, then feeds what was read to the bus
 * and writes what has arrived from it. Input and output meet in the bus line, where answers wait
 * for their arrival time, and in unwritten_, which holds arrived bytes the descriptor has not
 * taken.
 */
#include "tools/simulator/posix/line_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kv::sim {
namespace {

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

bool MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// B0 stands for a rate outside this list. Set on a terminal it would mean hang up, so callers test
// for it before they use the result.
speed_t SpeedOf(std::uint32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

// Inverts SpeedOf by trying each rate, so both lists must name the same rates: one added to
// SpeedOf alone would come back as 0 here. For example, B2400 fails on 300, 600 and 1200 and
// returns 2400.
std::uint32_t RateOf(speed_t speed) {
  for (std::uint32_t baud : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u,
                             115200u}) {
    if (SpeedOf(baud) == speed) return baud;
  }
  return 0;
}

// Raw 8E1 at the given rate where the device allows it. Linux refuses parity on
// a pseudo-terminal (EINVAL), so 8N1 is taken then; a rate without a termios
// constant leaves the device's rate, as the runner paces the bytes itself.
bool ConfigureLine(int fd, std::uint32_t baud) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  // cfmakeraw sets eight data bits and clears parity, so settings itself is the 8N1 fallback and
  // only the copy below gets parity.
  cfmakeraw(&settings);
  // CLOCAL ignores the modem control lines, so a port without carrier still works; CREAD turns the
  // receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  if (const speed_t speed = SpeedOf(baud); speed != B0) cfsetspeed(&settings, speed);
  termios withParity = settings;
  withParity.c_cflag |= PARENB;
  // PARENB alone leaves the choice to PARODD; clearing that makes the parity even.
  withParity.c_cflag &= ~static_cast<tcflag_t>(PARODD);
  if (tcsetattr(fd, TCSANOW, &withParity) == 0) return true;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Adds to the status flags the descriptor already has. With flags 0 it only sets close-on-exec,
// which openpty has no argument for.
bool SetFlags(int fd, int flags) {
  const int current = fcntl(fd, F_GETFL);
  return current >= 0 && fcntl(fd, F_SETFL, current | flags) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// The bus line's time scale is the steady clock's.
LineTime OnLine(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<LineTime>(t.time_since_epoch());
}

std::chrono::steady_clock::time_point OffLine(LineTime t) {
  using Clock = std::chrono::steady_clock;
  // The maximum is a marker for no arrival, not a time. It is passed on as the clock's own
  // maximum, which Poll compares against to wait without a limit.
  if (t == LineTime::max()) return Clock::time_point::max();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(t));
}

timespec ToTimespec(std::chrono::nanoseconds wait) {
  // A wake time already past gives a negative wait, which ppoll would reject with EINVAL; as zero
  // it makes ppoll return at once. A wait of 2.25 s becomes 2 seconds and 250000000 nanoseconds.
  wait = std::max(wait, std::chrono::nanoseconds{0});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

}  // namespace

// Takes ownership of both descriptors. The Open functions therefore build the runner before their
// remaining checks, so that an early return closes everything through the destructor.
LineRunner::LineRunner(std::unique_ptr<MeterBus> own, MeterBus& bus, int lineFd, int heldFd,
                       std::string path)
    : ownBus_(std::move(own)),
      bus_(bus),
      lineFd_(lineFd),
      heldFd_(heldFd),
      path_(std::move(path)) {}

LineRunner::~LineRunner() {
  for (int fd : {lineFd_, heldFd_, listenFd_, stopRead_, stopWrite_}) {
    if (fd >= 0) close(fd);
  }
}

std::unique_ptr<LineRunner> LineRunner::OpenPseudoTerminal(MeterBus& bus, std::string* error) {
  return OpenPseudoTerminal(nullptr, bus, error);
}

std::unique_ptr<LineRunner> LineRunner::OpenDevice(MeterBus& bus, const std::string& path,
                                                   std::string* error) {
  return OpenDevice(nullptr, bus, path, error);
}

std::unique_ptr<LineRunner> LineRunner::OpenPseudoTerminal(MeterSlave& slave, std::string* error) {
  auto bus = std::make_unique<MeterBus>(slave);
  // The reference is taken before the move, since the order in which arguments are evaluated is
  // not fixed. The bus itself stays at its address when its owner changes.
  MeterBus& served = *bus;
  return OpenPseudoTerminal(std::move(bus), served, error);
}

std::unique_ptr<LineRunner> LineRunner::OpenDevice(MeterSlave& slave, const std::string& path,
                                                   std::string* error) {
  auto bus = std::make_unique<MeterBus>(slave);
  MeterBus& served = *bus;
  return OpenDevice(std::move(bus), served, path, error);
}

std::unique_ptr<LineRunner> LineRunner::OpenPseudoTerminal(std::unique_ptr<MeterBus> own,
                                                           MeterBus& bus, std::string* error) {
  int master = -1;
  int client = -1;
  if (openpty(&master, &client, nullptr, nullptr, nullptr) != 0) {
    *error = Describe("openpty");
    return nullptr;
  }
  char name[PATH_MAX] = {};
  const int nameStatus = ttyname_r(client, name, sizeof name);
  std::unique_ptr<LineRunner> runner(new LineRunner(std::move(own), bus, master, client, name));
  if (nameStatus != 0) {
    // ttyname_r returns its error code, while Describe reads errno.
    errno = nameStatus;
    *error = Describe("ttyname_r");
    return nullptr;
  }
  // Raw on both sides: no echo, no line editing, no CR/LF translation.
  if (!MakeRaw(master) || !MakeRaw(client)) {
    *error = Describe("raw mode on " + runner->path_);
    return nullptr;
  }
  // Only the master is made non-blocking, because only it is read and written here; the client
  // side is just held open.
  if (!SetFlags(master, O_NONBLOCK) || !SetFlags(client, 0)) {
    *error = Describe("fcntl on " + runner->path_);
    return nullptr;
  }
  if (!runner->OpenStopPipe(error)) return nullptr;
  return runner;
}

std::unique_ptr<LineRunner> LineRunner::OpenDevice(std::unique_ptr<MeterBus> own, MeterBus& bus,
                                                   const std::string& path, std::string* error) {
  // O_NOCTTY keeps the tty from becoming the process's controlling terminal. O_NONBLOCK keeps open
  // from waiting for carrier and lets ReadInput read until nothing is left.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = Describe(path);
    return nullptr;
  }
  std::unique_ptr<LineRunner> runner(new LineRunner(std::move(own), bus, fd, -1, path));
  if (!ConfigureLine(fd, bus.line().baud())) {
    *error = Describe("line settings of " + path);
    return nullptr;
  }
  if (!runner->OpenStopPipe(error)) return nullptr;
  return runner;
}

std::unique_ptr<LineRunner> LineRunner::OpenTcpListener(MeterBus& bus, const std::string& host,
                                                        std::uint16_t port, std::string* error) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &where.sin_addr) != 1) {
    *error = host + ": not an IPv4 address";
    return nullptr;
  }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    *error = Describe("socket");
    return nullptr;
  }
  // There is no line descriptor until AcceptClient sets one; ppoll skips an entry of -1. The path
  // is filled in once the port is known.
  std::unique_ptr<LineRunner> runner(new LineRunner(nullptr, bus, -1, -1, ""));
  runner->listenFd_ = listener;
  runner->gatewayBaud_ = bus.line().baud();
  const int reuse = 1;
  // Lets a restarted simulator bind the same port while old connections are still in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  const std::string asked = "tcp://" + host + ":" + std::to_string(port);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    *error = Describe("listen on " + asked);
    return nullptr;
  }
  if (listen(listener, 4) != 0) {
    *error = Describe("listen on " + asked);
    return nullptr;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  // With port 0 the system picks the port at bind, so the path is built from the bound address and
  // not from the argument.
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    *error = Describe("getsockname");
    return nullptr;
  }
  runner->path_ = "tcp://" + host + ":" + std::to_string(ntohs(bound.sin_port));
  if (!runner->OpenStopPipe(error)) return nullptr;
  return runner;
}

bool LineRunner::ReadTerminalRate(std::string* error) {
  // Only OpenPseudoTerminal passes a held descriptor, so a device is refused here even if its path
  // is a pseudo-terminal's slave side.
  if (heldFd_ < 0) {
    *error = "the rate is read from a pseudo-terminal only";
    return false;
  }
  termios settings{};
  const speed_t speed = SpeedOf(bus_.line().baud());
  if (speed == B0 || tcgetattr(heldFd_, &settings) != 0 || cfsetspeed(&settings, speed) != 0 ||
      tcsetattr(heldFd_, TCSANOW, &settings) != 0) {
    *error = "cannot set " + path_ + " to " + std::to_string(bus_.line().baud()) + " baud";
    return false;
  }
  // Set only after the terminal has the line's rate; until then MasterBaud reports no rate.
  terminalRate_ = true;
  return true;
}

// The rate passed to the bus with each chunk of input. It is asked for anew each time, so a client
// may change the terminal's rate between frames. Empty means the rate is unknown or not tracked.
std::optional<std::uint32_t> LineRunner::MasterBaud() const {
  if (listenFd_ >= 0) return gatewayBaud_;
  if (!terminalRate_) return std::nullopt;
  // The master side reads the terminal settings of the slave side, which the client sets.
  termios settings{};
  if (tcgetattr(lineFd_, &settings) != 0) return std::nullopt;
  const std::uint32_t rate = RateOf(cfgetospeed(&settings));
  return rate == 0 ? std::nullopt : std::optional(rate);
}

bool LineRunner::OpenStopPipe(std::string* error) {
  int fds[2];
  // Non-blocking matters for the write end: Stop() may run in a signal handler and must not wait
  // on a full pipe.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = Describe("pipe2");
    return false;
  }
  stopRead_ = fds[0];
  stopWrite_ = fds[1];
  return true;
}

// Wakes ppoll through the pipe. The byte stays there until polled, so a Stop() that comes before
// Poll() starts waiting is not lost.
void LineRunner::Stop() {
  const char wake = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  if (write(stopWrite_, &wake, 1) < 0) return;
}

bool LineRunner::Run() {
  for (;;) {
    switch (Poll(-1)) {
      case PollResult::kContinue:
        break;
      case PollResult::kStopped:
        return true;
      case PollResult::kFailed:
        return false;
    }
  }
}

LineRunner::PollResult LineRunner::Poll(int timeoutMs) {
  // Stopping is final: the runner has no way back, and later calls return at once without touching
  // the line.
  if (stopped_) return PollResult::kStopped;
  const Clock::time_point start = Clock::now();
  Clock::time_point wake = timeoutMs < 0 ? Clock::time_point::max()
                                         : start + std::chrono::milliseconds(timeoutMs);
  // Bytes already waiting in unwritten_ make the wait zero. While the descriptor is blocked,
  // arrivals are left out, since WriteDue would not take them and an overdue one would make the
  // loop spin; POLLOUT ends the wait instead.
  if (!writeBlocked_) {
    wake = std::min(wake, unwritten_.empty() ? OffLine(bus_.line().NextArrival()) : start);
  }
  // With a timeout of 500 ms and a partial frame last added to at 0 ms, this wakes the loop at 100
  // ms to give the frame up.
  if (bus_.pendingRequestBytes() > 0) wake = std::min(wake, lastInput_ + kIdleFlush);

  pollfd fds[3] = {
      {lineFd_, static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0)), 0},
      {stopRead_, POLLIN, 0},
      {listenFd_, POLLIN, 0},  // ignored without a listener (-1)
  };
  timespec wait{};
  timespec* waitArgument = nullptr;
  // A null timeout makes ppoll wait without a limit.
  if (wake != Clock::time_point::max()) {
    wait = ToTimespec(wake - start);
    waitArgument = &wait;
  }
  if (ppoll(fds, 3, waitArgument, nullptr) < 0) {
    if (errno == EINTR) return PollResult::kContinue;  // a signal: its handler calls Stop()
    return Fail(Describe("poll"));
  }
  // Stop is looked at before the input, so data that arrived together with it is not handled.
  // Bytes not yet written are dropped.
  if (fds[1].revents & POLLIN) {
    stopped_ = true;
    unwritten_.clear();
    return PollResult::kStopped;
  }

  Clock::time_point now = Clock::now();
  // Input goes before hang-up: a peer that sent data and then closed raises both, and the data
  // must be read first. ReadInput then meets the end itself.
  if (fds[0].revents & POLLIN) {
    if (!ReadInput(now)) return PollResult::kFailed;
  } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
    if (listenFd_ < 0) return Fail("the line " + path_ + " hung up");
    EndSession();
  }
  if (fds[0].revents & POLLOUT) writeBlocked_ = false;
  // Comes after the input, so a client whose close was just read has made room for the one
  // waiting.
  if (fds[2].revents & POLLIN) AcceptClient();

  now = Clock::now();
  // Checked against a fresh time and the updated lastInput_, so bytes read in this pass restart
  // the quiet period.
  if (bus_.pendingRequestBytes() > 0 && now - lastInput_ >= kIdleFlush) {
    const std::vector<Answer> answers = bus_.OnLineIdle(OnLine(now));
    if (observer_) observer_({}, answers);
  }
  if (!WriteDue(Clock::now())) return PollResult::kFailed;
  return PollResult::kContinue;
}

// Reads until the descriptor is empty, passing each chunk to the bus with the same time. With 1200
// bytes waiting, the bus and the observer may get chunks of 512, 512 and 176. Returns false only
// after Fail has stored the reason.
bool LineRunner::ReadInput(Clock::time_point now) {
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t count = read(lineFd_, buffer, sizeof buffer);
    if (count > 0) {
      lastInput_ = now;
      const std::span<const std::uint8_t> received(buffer, static_cast<std::size_t>(count));
      const std::vector<Answer> answers = bus_.OnBytes(received, OnLine(now), MasterBaud());
      if (observer_) observer_(received, answers);
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (count < 0 && errno == EINTR) continue;
    if (listenFd_ >= 0) {  // the gateway's client closed or reset its connection
      EndSession();
      return true;
    }
    Fail(count == 0 ? "end of input on " + path_ : Describe("read " + path_));
    return false;
  }
}

void LineRunner::AcceptClient() {
  for (;;) {
    const int client = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;  // none waiting (or it gave up): the listener stays
    std::uint8_t peek;
    // Peeking leaves data in place for ReadInput. A result of 0 means an orderly close; waiting
    // data gives 1 and an open, quiet connection gives -1, and in both cases the session stands.
    if (lineFd_ >= 0 && recv(lineFd_, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
      EndSession();  // the client has closed, and its close was not read yet
    }
    if (lineFd_ >= 0) {
      close(client);  // one client at a time
      ++refused_;
      if (sessionObserver_) sessionObserver_(SessionEvent::kRefused);
      continue;
    }
    const int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    lineFd_ = client;
    ++sessions_;
    if (sessionObserver_) sessionObserver_(SessionEvent::kConnected);
  }
}

// Returns the gateway to waiting for a client. Calling it without a session does nothing, so no
// close is reported twice.
void LineRunner::EndSession() {
  if (lineFd_ < 0) return;
  close(lineFd_);
  lineFd_ = -1;
  if (sessionObserver_) sessionObserver_(SessionEvent::kClosed);
  unwritten_.clear();
  // What the line still carries answers the client that has gone, not the next one.
  const std::vector<ReceivedByte> pending = bus_.line().Pending();
  // Marks the last byte still on its way. With arrivals at 10, 20 and 30 the mark is 30, and
  // WriteDue passes on only bytes that arrive later. The maximum keeps an earlier, later mark from
  // moving back.
  if (!pending.empty()) dropUntil_ = std::max(dropUntil_, pending.back().arrival);
  // The flag belonged to the closed socket. Left set, nothing would clear it while no client is
  // connected, and WriteDue would take no bytes off the line.
  writeBlocked_ = false;
}

// Moves bytes that have arrived on the bus line into unwritten_, then writes at most one buffer of
// them. False means the line broke and Fail has stored the reason; a lost gateway client only ends
// its session.
bool LineRunner::WriteDue(Clock::time_point now) {
  if (writeBlocked_) return true;
  for (const ReceivedByte& arrived : bus_.line().Receive(OnLine(now))) {
    if (arrived.arrival > dropUntil_) unwritten_.push_back(arrived.byte);
  }
  if (lineFd_ < 0) {  // a gateway without a client: the line's output goes nowhere
    unwritten_.clear();
    return true;
  }
  std::uint8_t buffer[FrameParser::kMaxFrameSize];
  const std::size_t count = std::min(unwritten_.size(), sizeof buffer);
  if (count == 0) return true;
  std::copy_n(unwritten_.begin(), count, buffer);
  // A socket whose client has gone must not raise SIGPIPE.
  const ssize_t written = listenFd_ >= 0 ? send(lineFd_, buffer, count, MSG_NOSIGNAL)
                                         : write(lineFd_, buffer, count);
  if (written < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      writeBlocked_ = true;  // the client reads slowly: wait until the line takes bytes again
      return true;
    }
    // Nothing has been erased yet, so the next Poll finds the bytes in unwritten_ and tries again
    // without waiting.
    if (errno == EINTR) return true;
    if (listenFd_ >= 0) {
      EndSession();
      return true;
    }
    Fail(Describe("write " + path_));
    return false;
  }
  // Only what was taken is removed. If 6 of 10 bytes went out, 4 stay in order at the front and
  // the runner waits for POLLOUT.
  unwritten_.erase(unwritten_.begin(), unwritten_.begin() + written);
  if (static_cast<std::size_t>(written) < count) writeBlocked_ = true;
  return true;
}

// Returns kFailed so that Poll can pass it straight on; ReadInput and WriteDue ignore the value
// and return false.
LineRunner::PollResult LineRunner::Fail(const std::string& what) {
  error_ = what;
  return PollResult::kFailed;
}

}  // namespace kv::sim
