// OpenDevice and CloseDevice on real pseudo-terminals, the COM name mapped to
// the terminal through KESTROVALDE_COMn.
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "serial/com_port.h"
#include "support/standalone_meter_driver.h"

namespace kv {
namespace {

using PtyDriver = test::StandaloneMeterDriver;

// A pseudo-terminal that stands in for one COM port for as long as the object lives. The
// environment variable is the only link to the driver, so the object must exist before OpenDevice
// is called.
class Pty {
 public:
  explicit Pty(int comNumber) : variable_("KESTROVALDE_COM" + std::to_string(comNumber)) {
    char name[256] = {};
    // A constructor cannot use the ASSERT macros, so a failure is only recorded here and the test
    // runs on.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    setenv(variable_.c_str(), name, 1);
  }
  ~Pty() {
    unsetenv(variable_.c_str());
    close(slave_);
    close(master_);
  }
  int master() const { return master_; }

 private:
  std::string variable_;
  int master_ = -1;
  // Held open for the object's whole life, so the master end does not see a hang-up when the
  // driver closes its own descriptor.
  int slave_ = -1;
};

// Settings that OpenDevice accepts, so a test changes only the field it is about. comIndex counts
// from 0: index 0 is COM1.
PortConfig Config(std::int16_t comIndex) {
  PortConfig c{};
  c.comIndex = comIndex;
  c.baudIndex = 4;     // 2400
  c.dataBits8 = 1;
  c.parityIndex = 2;   // none
  c.twoStopBits = 0;
  c.rtsMode = 0;
  c.timeout = 500;
  return c;
}

// Works the token out separately from the driver: the file handle in the upper half, the event
// handle in the lower 16 bits. Handles 0x104 and 0x108, for example, give 0x01040108.
PortToken TokenOf(const CComPort& port) {
  const auto file = reinterpret_cast<std::uintptr_t>(port.fileHandle());
  const auto event = reinterpret_cast<std::uintptr_t>(port.ioEvent());
  return static_cast<PortToken>((file << 16) + (event & 0xFFFF));
}

TEST(OpenDevice, ComIndexNamesTheOneBasedComPort) {
  // Index 15 is COM16, a two-digit port number, so the pair covers both lengths of the name.
  for (std::int16_t index : {0, 15}) {
    SCOPED_TRACE(index);
    Pty pty(index + 1);
    PtyDriver driver;
    PortConfig config = Config(index);
    DeviceSetup setup{};
    setup.portConfig = &config;
    ASSERT_EQ(driver.OpenDevice(&setup), 1);
    ASSERT_NE(driver.port()->fileHandle(), nullptr);
    EXPECT_EQ(setup.portToken, TokenOf(*driver.port()));
    // It is that terminal: a byte sent arrives at its other end.
    const std::uint8_t byte = 0xE5;
    ASSERT_EQ(driver.port()->Send(&byte, 1, nullptr, nullptr, 1000), 0u);
    std::uint8_t got = 0;
    ASSERT_EQ(read(pty.master(), &got, 1), 1);
    EXPECT_EQ(got, 0xE5);
    EXPECT_EQ(driver.CloseDevice(0), 1);
    EXPECT_EQ(driver.port()->fileHandle(), nullptr);
  }
}

// One set of host settings and what must come of it. A result of 0 means refused, and then the
// last four fields are not compared.
struct LineCase {
  std::int32_t baudIndex;
  std::int16_t parityIndex, dataBits8, twoStopBits;
  int result;
  std::int32_t baud, parity, dataBits, stopBits;  // read back when accepted
};

// The indexes are not the Win32 values. Parity index 0 is odd (1), 1 is even (2) and 2 is none
// (0), while 3 and 4 stay the same. Two stop bits read back as 2 and one as 0. The baud table ends
// at index 14 and the parity table at 4, and the rows just outside either end are refused.
const LineCase kLineCases[] = {
    {0, 2, 1, 0, 1, 110, 0, 8, 0},
    {4, 1, 1, 0, 1, 2400, 2, 8, 0},      // 8E1, the M-Bus line format
    {14, 0, 0, 1, 1, 256000, 1, 7, 2},   // odd parity, 7 data bits, two stop bits
    {6, 3, 1, 1, 1, 9600, 3, 8, 2},      // mark
    {12, 4, 2, 7, 1, 115200, 4, 8, 2},   // space; any nonzero flag counts
    {15, 2, 1, 0, 0, 0, 0, 0, 0},        // outside the baud table
    {-1, 2, 1, 0, 0, 0, 0, 0, 0},
    {4, 5, 1, 0, 0, 0, 0, 0, 0},         // outside the parity table
    {4, -1, 1, 0, 0, 0, 0, 0, 0},
};

TEST(OpenDevice, LineSettingsFromTheHostTables) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE("baud index " + std::to_string(c.baudIndex) + " parity index " +
                 std::to_string(c.parityIndex));
    Pty pty(1);
    PtyDriver driver;
    PortConfig config = Config(0);
    config.baudIndex = c.baudIndex;
    config.parityIndex = c.parityIndex;
    config.dataBits8 = c.dataBits8;
    config.twoStopBits = c.twoStopBits;
    DeviceSetup setup{};
    setup.portConfig = &config;
    // A result of 0 alone does not tell whether the port is held. Refused settings leave it open
    // with a token, so it still has to be closed, while a missing device leaves no handle and a
    // token of 0.
    EXPECT_EQ(driver.OpenDevice(&setup), c.result);
    // Refused or not, the port is open and its token is in the record.
    ASSERT_NE(driver.port()->fileHandle(), nullptr);
    EXPECT_EQ(setup.portToken, TokenOf(*driver.port()));
    if (c.result == 1) {
      EXPECT_STREQ(driver.GetErrorText(), "OK");
      EXPECT_EQ(driver.port()->QueryBaudRate(), c.baud);
      EXPECT_EQ(driver.port()->QueryParity(), c.parity);
      EXPECT_EQ(driver.port()->QueryDataBits(), c.dataBits);
      EXPECT_EQ(driver.port()->QueryStopBits(), c.stopBits);
      EXPECT_EQ(driver.port()->QueryWaitMask(), static_cast<DWORD>(EV_RXCHAR));
    } else {
      EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusInitFailed));
    }
  }
}

TEST(OpenDevice, MissingDeviceFailsWithStatus1AndLeavesTheRecord) {
  PtyDriver driver;
  PortConfig config = Config(0);
  // No Pty is used here, so the test sets and removes the mapping itself.
  setenv("KESTROVALDE_COM1", "/nonexistent/tty", 1);
  DeviceSetup setup{};
  setup.portConfig = &config;
  EXPECT_EQ(driver.OpenDevice(&setup), 0);
  unsetenv("KESTROVALDE_COM1");
  EXPECT_EQ(setup.portToken, 0u);
  EXPECT_EQ(driver.port()->fileHandle(), nullptr);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusInitFailed));
}

TEST(OpenDevice, SecondFreshOpenOfAnOpenPortFails) {
  Pty pty(1);
  PtyDriver driver;
  PortConfig config = Config(0);
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver.OpenDevice(&setup), 1);
  const HANDLE open = driver.port()->fileHandle();
  // Its token is 0, which asks for a new open. The setup above already carries a token and would
  // be adopted instead.
  DeviceSetup fresh{};
  fresh.portConfig = &config;
  EXPECT_EQ(driver.OpenDevice(&fresh), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusInitFailed));
  // The refused open must not disturb the port the driver already holds.
  EXPECT_EQ(driver.port()->fileHandle(), open);
}

TEST(OpenDevice, TokenIsAdoptedWithoutOpeningAndAlwaysSucceeds) {
  Pty pty(1);
  PtyDriver opener;
  PortConfig config = Config(0);
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(opener.OpenDevice(&setup), 1);

  PtyDriver sharer;
  RegisterAddress address{};
  address.dataType = 128;
  // Leaves an error status behind, so the "OK" below shows that adopting a token resets it.
  ASSERT_EQ(sharer.ParseRegisterAddress("PARA99", &address), 0);  // status 3, not fetched
  PortConfig other = Config(5);  // a COM port that does not exist: never opened
  other.rtsMode = 2;
  other.timeout = 1234;
  // The copy carries the opener's token, and a nonzero token makes OpenDevice take the handles
  // from it. Only the COM name goes unused: the RTS mode and the time-out still come from the new
  // settings.
  DeviceSetup copy = setup;
  copy.portConfig = &other;
  EXPECT_EQ(sharer.OpenDevice(&copy), 1);
  EXPECT_STREQ(sharer.GetErrorText(), "OK");
  EXPECT_EQ(sharer.port()->fileHandle(), opener.port()->fileHandle());
  EXPECT_EQ(sharer.port()->ioEvent(), opener.port()->ioEvent());
  EXPECT_EQ(sharer.rtsMode(), 2);
  EXPECT_EQ(sharer.timeout(), 1234);
}

TEST(OpenDevice, FreshOpenLeavesAnEarlierStatus) {
  Pty pty(1);
  PtyDriver driver;
  RegisterAddress address{};
  address.dataType = 8;
  ASSERT_EQ(driver.ParseRegisterAddress("PARA5", &address), 0);
  PortConfig config = Config(0);
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver.OpenDevice(&setup), 1);
  // Unlike adopting a token, a fresh open does not reset the status. After a result of 1 the text
  // may still describe an earlier failure, so success has to be judged by the result.
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusRegisterNotSupported));
}

TEST(OpenDevice, NoPortReturnsAtOnceAfterTakingTheSettings) {
  PtyDriver driver;
  driver.SetNoPort(1);
  std::int32_t device = 0;
  // Sets an error status first, to show below that this path leaves it alone as well.
  ASSERT_EQ(driver.ParseDeviceAddress("x", &device), 0);
  PortConfig config = Config(0);
  config.rtsMode = 1;
  config.timeout = 77;
  DeviceSetup setup{};
  setup.portConfig = &config;
  EXPECT_EQ(driver.OpenDevice(&setup), 1);
  EXPECT_EQ(driver.port()->fileHandle(), nullptr);
  EXPECT_EQ(driver.rtsMode(), 1);
  EXPECT_EQ(driver.timeout(), 77);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusBadDeviceAddress));
}

TEST(CloseDevice, NeverOpenedPortClosesNothingAndReportsOk) {
  PtyDriver driver;
  RegisterAddress address{};
  ASSERT_EQ(driver.ParseRegisterAddress("nothing", &address), 0);
  // Closing resets the earlier error even though there was no port to close, and a second close
  // succeeds in the same way.
  EXPECT_EQ(driver.CloseDevice(0), 1);
  EXPECT_STREQ(driver.GetErrorText(), "OK");
  EXPECT_EQ(driver.CloseDevice(0), 1);
  EXPECT_EQ(driver.port()->fileHandle(), nullptr);
}

TEST(CloseDevice, ClosedPortOpensAgainWithAFreshToken) {
  Pty pty(1);
  PtyDriver driver;
  PortConfig config = Config(0);
  DeviceSetup setup{};
  setup.portConfig = &config;
  ASSERT_EQ(driver.OpenDevice(&setup), 1);
  ASSERT_EQ(driver.CloseDevice(0), 1);
  // CloseDevice is not given this record, so the old token is still in it. Left there, it would be
  // adopted, with handles that are already closed, and no port would be opened.
  setup.portToken = 0;
  EXPECT_EQ(driver.OpenDevice(&setup), 1);
  EXPECT_NE(driver.port()->fileHandle(), nullptr);
}

// A port whose system hands out handle values too large for a token.
class WideHandlePort : public CComPort {
 public:
  // Handles no system object stands behind: the base port only forgets
  // them when it closes.
  DWORD OpenPort(const char*, DWORD, DWORD) override {
    // 0x12345 needs 17 bits, one more than a token has for the file handle. 0x44 would fit, so the
    // file handle alone causes the refusal.
    AdoptHandles(reinterpret_cast<HANDLE>(std::uintptr_t{0x12345}), reinterpret_cast<HANDLE>(std::uintptr_t{0x44}));
    return 0;
  }
  DWORD ClosePort() override {
    // Counted before the base class closes, so the test can tell one close from none or two.
    ++closes;
    return CComPort::ClosePort();
  }
  int closes = 0;
};

TEST(OpenDevice, HandlesThatDoNotFitATokenAreClosedAgain) {
  PtyDriver driver;
  // The driver owns the port from AttachPort on. This pointer is kept only to read the counter and
  // must not be deleted here.
  auto* port = new WideHandlePort;
  driver.AttachPort(std::unique_ptr<CComPort>(port));
  PortConfig config = Config(0);
  DeviceSetup setup{};
  setup.portConfig = &config;
  EXPECT_EQ(driver.OpenDevice(&setup), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusInitFailed));
  EXPECT_EQ(setup.portToken, 0u);
  // Unlike refused line settings, this failure does not leave the port open: without a token the
  // host could not refer to it. It is closed exactly once and the record keeps its 0.
  EXPECT_EQ(port->closes, 1);
  EXPECT_EQ(port->fileHandle(), nullptr);
}

}  // namespace
}  // namespace kv
