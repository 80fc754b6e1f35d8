// A COM port that KESTROVALDE_COMn points at a transparent TCP gateway
// (tcp://HOST:PORT), through the layer's Win32 calls, against a listening
// socket on 127.0.0.1 that the test holds itself: how an open fails, what
// the settings calls do on a port without line settings, when reads and
// writes complete (on the virtual clock, so to the microsecond), and a
// gateway that closes or resets the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gateway/loopback_gateway.h"
#include "virtual_clock.h"
#include "win32_api.h"

namespace kv::posix {
namespace {

const char* const kVariable = "KESTROVALDE_COM41";
const char* const kPortName = "\\\\.\\COM41";

HANDLE OpenPort(const std::string& name = kPortName) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// A listener on 127.0.0.1 that the port connects to; the connection is
// taken with Accept once the port is open (the kernel completes the connect
// from the listen queue).
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    url_ = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  const std::string& url() const { return url_; }
  int Accept() {
    peer_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_;
  }
  int peer() const { return peer_; }
  void Send(const std::vector<BYTE>& bytes) {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What the port sent, waiting up to 10 s for `count` bytes.
  std::vector<BYTE> Receive(std::size_t count) {
    std::vector<BYTE> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      BYTE buffer[256];
      const ssize_t n = recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  void Close(bool reset) {
    if (reset) {
      const linger abort{1, 0};
      setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  std::string url_;
};

class GatewayPort : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(kVariable, listener_.url().c_str(), 1);
    port_ = OpenPort();
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_GE(listener_.Accept(), 0);
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    unsetenv(kVariable);
  }
  void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = multiplier;
    t.ReadTotalTimeoutConstant = constant;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  void SetLine(DWORD baud, BYTE parity, BYTE stopBits) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    ASSERT_TRUE(SetCommState(port_, &dcb));
  }

  Listener listener_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST(GatewayOpen, AGatewayThatCannotBeOpenedSaysWhy) {
  const kv::test::RefusingPort refusing;
  struct Case {
    std::string name;
    DWORD error;
  };
  const Case cases[] = {
      {"tcp://", ERROR_INVALID_NAME},
      {"tcp://127.0.0.1", ERROR_INVALID_NAME},
      {"tcp://:10001", ERROR_INVALID_NAME},
      {"tcp://127.0.0.1:0", ERROR_INVALID_NAME},
      {"tcp://127.0.0.1:65536", ERROR_INVALID_NAME},
      {"tcp://127.0.0.1:10001/line", ERROR_INVALID_NAME},
      {"tcp://[::1:10001", ERROR_INVALID_NAME},
      {"tcp://user@127.0.0.1:10001", ERROR_INVALID_NAME},
      {"tcp://no-such-gateway.invalid:10001", ERROR_BAD_NETPATH},
      {refusing.url(), ERROR_CONNECTION_REFUSED},
      {"TCP://127.0.0.1:" + std::to_string(refusing.port()), ERROR_CONNECTION_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Named directly, and as the COM port it stands for.
    SetLastError(0);
    EXPECT_EQ(OpenPort(c.name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    setenv(kVariable, c.name.c_str(), 1);
    SetLastError(0);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    unsetenv(kVariable);
  }
}

TEST(GatewayOpen, AGatewayIsOneOpenersAtATimeAsAComPortIs) {
  Listener listener;
  setenv(kVariable, listener.url().c_str(), 1);
  const HANDLE first = OpenPort();
  ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  // By its COM name, by its own name, and with the host's name in capitals.
  const std::string upper = "TCP" + listener.url().substr(3);
  for (const std::string& name : {std::string(kPortName), listener.url(), upper}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_EQ(OpenPort(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  ASSERT_TRUE(CloseHandle(first));
  const HANDLE again = OpenPort();
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  unsetenv(kVariable);
}

// A gateway whose host takes no more connections (its listen queue is full,
// so the kernel drops the connect's SYNs) does not answer the connect: the
// open ends after the connect limit with ERROR_TIMEOUT, and meanwhile the
// layer serves the calls of other threads on other ports.
TEST(GatewayOpen, AConnectThatIsNotAnsweredTimesOutWithoutHoldingUpOtherPorts) {
  const int full = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(full, 0), 0);
  ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // The one place of the queue is taken.
  const int first = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string unanswering = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  Listener other;
  const HANDLE port = OpenPort(other.url());
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_GE(other.Accept(), 0);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = 5000;
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));

  std::atomic<bool> opening{false};
  std::atomic<bool> returned{false};
  DWORD openError = 0;
  HANDLE stuck = nullptr;
  std::thread opener([&] {
    opening = true;
    stuck = OpenPort(unanswering);
    openError = GetLastError();
    returned = true;
  });
  for (int spins = 0; !opening && spins < 1000000; ++spins) std::this_thread::yield();
  // For a second of round trips on the other port, the connect is under way.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int trips = 0;
  while (std::chrono::steady_clock::now() < until && trips < 100000) {
    const BYTE ping[] = {0x10, 0x40, 0x01, 0x41, 0x16};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, ping, sizeof ping, &written, nullptr));
    ASSERT_EQ(other.Receive(sizeof ping).size(), sizeof ping);
    other.Send({0xE5});
    BYTE answer = 0;
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, &answer, 1, &got, nullptr));
    ASSERT_EQ(got, 1u);
    ++trips;
  }
  EXPECT_FALSE(returned) << "the connect ended within a second";
  EXPECT_GT(trips, 0);
  opener.join();
  EXPECT_EQ(stuck, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openError, ERROR_TIMEOUT);
  CloseHandle(port);
  close(first);
  close(full);
}

TEST_F(GatewayPort, KeepsTheLineSettingsItIsGivenAndAcceptsTheModemLines) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = 2400;
  dcb.ByteSize = 8;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 2400u);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.ByteSize, 8);
  EXPECT_EQ(back.StopBits, ONESTOPBIT);
  // Refused as a serial port refuses it, and the last good settings stay.
  DCB bad = dcb;
  bad.ByteSize = 9;
  SetLastError(0);
  EXPECT_FALSE(SetCommState(port_, &bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.ByteSize, 8);
  for (DWORD function : {SETRTS, CLRRTS, SETDTR, CLRDTR}) {
    EXPECT_TRUE(EscapeCommFunction(port_, function)) << function;
  }
  EXPECT_FALSE(EscapeCommFunction(port_, 99));
  // Nothing of it reaches the gateway: its byte stream stays the data alone.
  const BYTE request[] = {0x10, 0x40, 0xFE, 0x3E, 0x16};
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, request, sizeof request, &written, nullptr));
  EXPECT_EQ(listener_.Receive(sizeof request),
            std::vector<BYTE>(request, request + sizeof request));
}

TEST_F(GatewayPort, AWriteCompletesOnceItsBytesWouldHaveLeftAtTheBaudRate) {
  struct Case {
    DWORD baud;
    BYTE parity;
    BYTE stopBits;
    unsigned bits;  // a character on the line
  };
  const Case cases[] = {{2400, EVENPARITY, ONESTOPBIT, 11},
                        {9600, NOPARITY, ONESTOPBIT, 10},
                        {300, ODDPARITY, TWOSTOPBITS, 12}};
  const std::vector<BYTE> request(20, 0x5A);
  VirtualClock clock(1000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    SetLine(c.baud, c.parity, c.stopBits);
    const Micros start = clock.Now();
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(port_, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
    EXPECT_EQ(written, request.size());
    // Within a microsecond a character of the exact time.
    const double expected = 1e6 * request.size() * c.bits / c.baud;
    EXPECT_NEAR(static_cast<double>(clock.Now() - start), expected, request.size());
    EXPECT_EQ(listener_.Receive(request.size()), request);
  }
}

TEST_F(GatewayPort, ASilentGatewayTimesOutAsASilentLineDoes) {
  VirtualClock clock(5000000);
  BYTE buffer[16];
  DWORD got = 99;
  // The total time-out: the read returns when it ends, with nothing.
  SetTimeouts(0, 0, 250);
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(clock.Now(), 5250000u);
  // {MAXDWORD, 0, 0}: at once, with what has arrived.
  SetTimeouts(MAXDWORD, 0, 0);
  got = 99;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(clock.Now(), 5250000u);
}

TEST_F(GatewayPort, CountsPurgesAndReadsWhatTheGatewaySends) {
  SetTimeouts(0, 0, 10000);
  listener_.Send({1, 2, 3, 4, 5});
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
  EXPECT_EQ(events, EV_RXCHAR);
  // All five are queued once the first is: they came in one segment.
  DWORD errors = 99;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 5u);
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_RXABORT));
  ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
  listener_.Send({6, 7, 8});
  BYTE buffer[3] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 3), (std::vector<BYTE>{6, 7, 8}));
}

TEST_F(GatewayPort, AGatewayThatClosesIsARemovedDevice) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    if (port_ == INVALID_HANDLE_VALUE) {
      port_ = OpenPort();
      ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
      ASSERT_GE(listener_.Accept(), 0);
    }
    SetTimeouts(0, 0, 20000);
    const auto start = std::chrono::steady_clock::now();
    listener_.Close(reset);
    BYTE buffer[8];
    DWORD got = 99;
    SetLastError(0);
    // A read waiting for bytes ends at the close, not at its time-out.
    EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // And every later call on the handle fails so.
    const BYTE request[] = {0x10, 0x40, 0x01, 0x41, 0x16};
    DWORD written = 0;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(port_, request, sizeof request, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    DWORD errors = 0;
    COMSTAT stat{};
    SetLastError(0);
    EXPECT_FALSE(ClearCommError(port_, &errors, &stat));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    DWORD events = 0;
    SetLastError(0);
    EXPECT_FALSE(WaitCommEvent(port_, &events, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    ASSERT_TRUE(CloseHandle(port_));
    port_ = INVALID_HANDLE_VALUE;
  }
}

TEST_F(GatewayPort, BytesSentBeforeTheCloseAreReadFirst) {
  SetTimeouts(0, 0, 20000);
  listener_.Send({0xE5, 0x68});
  listener_.Close(false);
  BYTE buffer[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr)) << GetLastError();
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + got), (std::vector<BYTE>{0xE5, 0x68}));
  SetLastError(0);
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
}

}  // namespace
}  // namespace kv::posix
