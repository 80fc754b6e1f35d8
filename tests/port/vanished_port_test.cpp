// The meter driver on a pseudo-terminal whose other side goes away in the
// middle of a reply, as a USB adapter does when it is unplugged: the read
// fails with status 5 at once rather than waiting out every read cycle, the
// port names the removed device, and nothing spins while it is gone.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_port.h"
#include "support/master_frames.h"
#include "support/standalone_meter_driver.h"

namespace kv {
namespace {

using SteadyClock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A meter on the master side that acknowledges the selection and the global
// readout request (E5) and answers the data request with the first bytes of
// a long frame, then closes the master: the driver's side hangs up.
class MeterThatVanishes {
 public:
  explicit MeterThatVanishes(int comNumber)
      : variable_("KESTROVALDE_COM" + std::to_string(comNumber)) {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty";
      return;
    }
    close(slave);
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    setenv(variable_.c_str(), name, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~MeterThatVanishes() {
    thread_.join();
    unsetenv(variable_.c_str());
  }
  bool vanished() const { return vanished_.load(); }

 private:
  void Serve() {
    std::vector<std::uint8_t> pending;
    // Ends at the hang-up, or when nobody has asked for 20 s.
    while (!vanished_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      std::uint8_t buffer[64];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      pending.insert(pending.end(), buffer, buffer + got);
      Answer(pending);
    }
    if (!vanished_) close(master_);
  }

  void Answer(std::vector<std::uint8_t>& pending) {
    while (!vanished_) {
      const std::size_t size = test::WholeFrameAtFront(pending);
      if (size == 0) return;
      if (pending[0] == 0x10) {
        const std::uint8_t start[] = {0x68, 0x3C, 0x3C, 0x68, 0x08, 0x01, 0x72, 0x78};
        (void)!write(master_, start, sizeof start);
        tcdrain(master_);
        close(master_);
        vanished_ = true;
        return;
      }
      const std::uint8_t ack = 0xE5;
      (void)!write(master_, &ack, 1);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }

  std::string variable_;
  int master_ = -1;
  std::atomic<bool> vanished_{false};
  std::thread thread_;
};

PortConfig Config() {
  PortConfig c{};
  c.comIndex = 76;  // COM77
  c.baudIndex = 6;  // 9600
  c.dataBits8 = 1;
  c.parityIndex = 2;  // none: a pseudo-terminal carries no parity
  c.timeout = 1000;
  return c;
}

TEST(VanishedPort, AReadFailsWithStatus5AtOnceAndNothingSpinsWhileThePortIsGone) {
  MeterThatVanishes meter(77);
  test::StandaloneMeterDriver driver;
  PortConfig config = Config();
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver.OpenDevice(&setup), 1);
  std::int32_t device = 0;
  ASSERT_EQ(driver.ParseDeviceAddress("12345678", &device), 1);
  RegisterAddress energy{};
  energy.dataType = kTypeFloat;
  ASSERT_EQ(driver.ParseRegisterAddress("PARA1", &energy), 1);

  const auto start = SteadyClock::now();
  const double cpuBefore = ThreadCpuSeconds();
  RegisterValue value{};
  EXPECT_EQ(driver.ReadRegister(&device, &energy, &value), 0);
  EXPECT_EQ(driver.status().code(), 5);
  EXPECT_TRUE(meter.vanished());
  EXPECT_EQ(driver.port()->lastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  // More reads while the port is gone: each fails at once, without the
  // reply time-out's polls, and the thread mostly waits (generous bounds:
  // the busy read loop took a fifth of the time on the CPU).
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(driver.ReadRegister(&device, &energy, &value), 0);
    EXPECT_EQ(driver.status().code(), 5);
    EXPECT_EQ(driver.port()->lastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  }
  const double seconds = SecondsSince(start);
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  EXPECT_LT(seconds, 10.0);
  EXPECT_LT(cpu, 0.5) << "in " << seconds << " s";
  EXPECT_EQ(driver.CloseDevice(0), 1);
}

}  // namespace
}  // namespace kv
