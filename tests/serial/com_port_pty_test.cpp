// CComPort on the POSIX layer over a pseudo-terminal: what only Linux shows
// (termios from outside, event waits, exact error codes), and what Wine on a
// pseudo-terminal does not do as Windows does: it lets a second handle open
// the port, reads back neither the handshake settings nor EvtChar, and leaves
// a {MAXDWORD, 0, 0} read on an empty queue pending.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/port_test_support.h"
#include "serial/termios_probe.h"
#include "support/port_peer_on_pty.h"

namespace kv {
namespace {

using test::Bytes;
using test::FlagWord;
using test::MillisSince;
using test::ReadDcb;
using test::SteadyClock;

class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    line = test::PortPeerOnPty::Create(whyNot);
    ASSERT_NE(nullptr, line) << whyNot;
    ASSERT_EQ(0u, port.OpenPort(line->portName().c_str(), 2048, 2048));
  }

  std::unique_ptr<test::PortPeerOnPty> line;
  CComPort port;
};

TEST_F(PtyPortTest, OpenPutsTheTerminalInRawMode) {
  EXPECT_TRUE(test::ProbeTerminal(line->slave()).raw);
}

TEST_F(PtyPortTest, BaudRateAndStopBitsReachTheTerminal) {
  // A rate that has a termios speed code is set as that code, so that every
  // reader of the terminal sees it; any other rate only the kernel's rate
  // field carries.
  const struct {
    DWORD baud;
    std::int32_t stopBits;
    // The rate expected from the terminal's speed code; 0 means the rate has none, as with 31250
    // and 250000.
    std::uint32_t coded;
  } cases[] = {{19200, TWOSTOPBITS, 19200}, {2400, ONESTOPBIT, 2400},   {31250, ONESTOPBIT, 0},
               {250000, TWOSTOPBITS, 0},    {110, ONESTOPBIT, 110},     {115200, ONESTOPBIT, 115200},
               {9600, ONESTOPBIT, 9600}};
  // The cases share one open port, so the order matters too: 110 follows 250000 and shows that a
  // coded rate fully replaces one carried only by the rate field.
  for (const auto& c : cases) {
    ASSERT_EQ(0u, port.SetLineSettings(c.baud, 8, NOPARITY, c.stopBits)) << c.baud;
    const test::TerminalLine seen = test::ProbeTerminal(line->slave());
    EXPECT_EQ(c.baud, seen.baud);
    EXPECT_EQ(c.coded, seen.codedBaud) << c.baud;
    EXPECT_EQ(c.stopBits == TWOSTOPBITS, seen.twoStopBits) << c.baud;
    EXPECT_EQ(static_cast<std::int32_t>(c.baud), port.QueryBaudRate());
    EXPECT_EQ(c.stopBits, port.QueryStopBits());
  }
}

// A pseudo-terminal cannot carry parity or 7 data bits; the layer keeps them,
// so the port reads back what it set while the terminal stays at 8N.
struct FormatCase {
  std::int32_t dataBits;
  std::int32_t parity;
};

class PtyFormatTest : public PtyPortTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PtyFormatTest, IsKeptByTheLayer) {
  const FormatCase c = GetParam();
  ASSERT_EQ(0u, port.SetLineSettings(4800, c.dataBits, c.parity, ONESTOPBIT));
  EXPECT_EQ(c.dataBits, port.QueryDataBits());
  EXPECT_EQ(c.parity, port.QueryParity());
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port.fileHandle(), &dcb));
  EXPECT_EQ(c.parity != 0 ? 1u : 0u, dcb.fParity);
  const test::TerminalLine seen = test::ProbeTerminal(line->slave());
  EXPECT_EQ(8, seen.dataBits);
  EXPECT_FALSE(seen.parity);
  EXPECT_EQ(4800u, seen.baud);
}

INSTANTIATE_TEST_SUITE_P(Formats, PtyFormatTest,
                         ::testing::Values(FormatCase{8, NOPARITY}, FormatCase{7, EVENPARITY},
                                           FormatCase{8, ODDPARITY}, FormatCase{8, MARKPARITY},
                                           FormatCase{7, SPACEPARITY}));

TEST_F(PtyPortTest, QueryParityIsZeroWhileParityCheckingIsOff) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port.fileHandle(), &dcb));
  dcb.Parity = EVENPARITY;
  dcb.fParity = 0;
  ASSERT_TRUE(SetCommState(port.fileHandle(), &dcb));
  EXPECT_EQ(0, port.QueryParity());
}

struct RefusedLine {
  const char* name;
  DWORD baud;
  std::int32_t dataBits, parity, stopBits;
};

class RefusedLineTest : public PtyPortTest, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(RefusedLineTest, FailsWithInvalidParameterAndKeepsTheLine) {
  // Starts from 19200 with two stop bits, which differs from the port's defaults, so a refused
  // call that fell back to the defaults would be noticed as well as one that applied part of its
  // arguments.
  ASSERT_EQ(0u, port.SetLineSettings(19200, 8, NOPARITY, TWOSTOPBITS));
  const RefusedLine c = GetParam();
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            port.SetLineSettings(c.baud, c.dataBits, c.parity, c.stopBits));
  EXPECT_EQ(19200, port.QueryBaudRate());
  EXPECT_EQ(8, port.QueryDataBits());
  EXPECT_EQ(0, port.QueryParity());
  EXPECT_EQ(TWOSTOPBITS, port.QueryStopBits());
  // The terminal is asked too, since the port's queries alone would not show a rate that had
  // already reached it before the refusal.
  EXPECT_EQ(19200u, test::ProbeTerminal(line->slave()).baud);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedLineTest,
    ::testing::Values(RefusedLine{"BaudMinus1", 0xFFFFFFFFu, 8, 0, 0},
                      RefusedLine{"BaudZero", 0, 8, 0, 0},
                      RefusedLine{"ParityMinus1", 9600, 8, -1, 0},  // 255 in the DCB
                      RefusedLine{"NineDataBits", 9600, 9, 0, 0},
                      RefusedLine{"OneAndAHalfStopBits", 9600, 8, 0, ONE5STOPBITS}),
    [](const auto& info) { return std::string(info.param.name); });

struct FlowCase {
  std::int32_t mode;
  // Compared after masking with 0x333C, so a bit outside that mask must not appear here.
  DWORD flagBits;  // the bits of 0x333C that the mode leaves set
  DWORD dtrControl;
  DWORD rtsControl;
  std::int32_t reported;
};

class FlowControlTest : public PtyPortTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControlTest, SetsTheFlagWordAndKeepsTheRest) {
  const FlowCase c = GetParam();
  const DCB before = ReadDcb(port.fileHandle());
  ASSERT_EQ(0u, port.SetFlowControl(c.mode));
  const DCB after = ReadDcb(port.fileHandle());
  EXPECT_EQ(c.flagBits, FlagWord(after) & 0x333Cu);
  EXPECT_EQ(FlagWord(before) & ~0x333Cu, FlagWord(after) & ~0x333Cu);
  EXPECT_EQ(c.dtrControl, after.fDtrControl);
  EXPECT_EQ(c.rtsControl, after.fRtsControl);
  EXPECT_EQ(before.BaudRate, after.BaudRate);
  EXPECT_EQ(c.reported, port.QueryFlowControl());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlowControlTest,
    ::testing::Values(FlowCase{1, 0x202C, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 1},
                      FlowCase{0, 0x0000, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0},
                      // Mode 2 reads back as 0: QueryFlowControl knows only
                      // handshake and XON/XOFF.
                      FlowCase{2, 0x1020, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE, 0}));

TEST_F(PtyPortTest, QueryFlowControlReportsXonXoffAs2) {
  DCB dcb = ReadDcb(port.fileHandle());
  dcb.fOutX = 1;
  dcb.fInX = 1;
  ASSERT_TRUE(SetCommState(port.fileHandle(), &dcb));
  EXPECT_EQ(2, port.QueryFlowControl());
}

TEST_F(PtyPortTest, TriggerCharIsStoredAndAddedToTheMask) {
  // Narrows the mask first, because the default of 511 already holds EV_RXFLAG and would hide
  // whether SetTriggerChar adds it. With second argument 0 the mask stays 1; with 1 it becomes 1 |
  // 2 = 3.
  ASSERT_EQ(0u, port.SetWaitMask(EV_RXCHAR));
  ASSERT_EQ(0u, port.SetTriggerChar('\x16', 0));
  EXPECT_EQ('\x16', port.QueryTriggerChar());
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), port.QueryWaitMask());
  ASSERT_EQ(0u, port.SetTriggerChar('\x0D', 1));
  EXPECT_EQ('\x0D', port.QueryTriggerChar());
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR | EV_RXFLAG), port.QueryWaitMask());
}

TEST_F(PtyPortTest, ReadPolicy0ReturnsAtOnceFromAnEmptyQueue) {
  ASSERT_EQ(0u, port.SetReadPolicy(0));
  const auto start = SteadyClock::now();
  EXPECT_EQ(Bytes{}, test::ReceiveBytes(port, 10, 2000));
  // The bound lies well under the 2000 ms given to the read, so passing means that it did not wait
  // for input.
  EXPECT_LT(MillisSince(start), 1000);
}

TEST_F(PtyPortTest, ReadPolicy2WaitsOut30MsForAShortReply) {
  ASSERT_EQ(0u, port.SetReadPolicy(2));
  ASSERT_TRUE(line->Send({0xE5, 0x01}));
  // Both bytes must be queued before the clock starts; then the measured time is the read's own
  // wait for the eight bytes that never come.
  ASSERT_TRUE(line->WaitForInput(2000));
  Bytes buffer(10);
  DWORD received = 0;
  const auto start = SteadyClock::now();
  // With an INFINITE wait on the caller's side, only the 30 ms read timeout of policy 2 can end
  // this call, and it ends as a success with a short count.
  ASSERT_EQ(0u, port.Receive(buffer.data(), 10, &received, nullptr, INFINITE));
  const long long elapsed = MillisSince(start);
  EXPECT_EQ(2u, received);
  EXPECT_GE(elapsed, 30);
  EXPECT_LT(elapsed, 2000);
}

TEST_F(PtyPortTest, ClearCommErrorCountsTheInputQueue) {
  ASSERT_TRUE(line->Send({1, 2, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(line->WaitForInput(2000));
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port.fileHandle(), nullptr, &stat));
  EXPECT_EQ(7u, stat.cbInQue);
}

TEST_F(PtyPortTest, AwaitEventCompletesWhenInputArrives) {
  ASSERT_EQ(0u, port.SetWaitMask(EV_RXCHAR));
  OVERLAPPED overlapped{};
  // A manual-reset event stays signalled after a wait has seen it; it starts unsignalled.
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(0u, port.AwaitEvent(&overlapped, 0));
  // AwaitEvent returned 0 although nothing had happened yet: with a caller's OVERLAPPED, success
  // also covers a wait still pending. The short wait proves that no event fired early.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(overlapped.hEvent, 20));
  ASSERT_TRUE(line->Send({0x68}));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 2000));
  // The fired events are in place by the time the wait returns.
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), port.TakeEvents());
  CloseHandle(overlapped.hEvent);
}

TEST_F(PtyPortTest, AwaitEventTimesOutAndCancels) {
  ASSERT_EQ(0u, port.SetWaitMask(EV_RXCHAR));
  const auto start = SteadyClock::now();
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), port.AwaitEvent(nullptr, 40));
  EXPECT_GE(MillisSince(start), 40);
  // 0xFFFFFFFF is the value for no events, so a timed-out wait must leave nothing to take.
  EXPECT_EQ(0xFFFFFFFFu, port.TakeEvents());
  // The cancelled wait no longer holds the port: the next one sees new input.
  ASSERT_TRUE(line->Send({0x16}));
  ASSERT_TRUE(line->WaitForInput(2000));
  EXPECT_EQ(0u, port.AwaitEvent(nullptr, 1000));
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), port.TakeEvents());
}

TEST_F(PtyPortTest, AwaitEventEndsWhenTheLineHangsUp) {
  ASSERT_EQ(0u, port.SetWaitMask(EV_RXCHAR));
  line->HangUp();
  const auto start = SteadyClock::now();
  const DWORD result = port.AwaitEvent(nullptr, 5000);
  EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_REMOVED), result);
  EXPECT_LT(MillisSince(start), 2000);
}

// The line is hung up while a read waits for the rest of a reply, as when a
// USB adapter is unplugged mid-reply: the read fails at once with the error
// Windows gives for a removed device, and so does every later use of the
// handle, instead of reading nothing for ever.
TEST_F(PtyPortTest, AHangUpInTheMiddleOfAReplyFailsTheReadAndEveryLaterCall) {
  ASSERT_EQ(0u, port.SetReadPolicy(1));  // wait for the whole length
  ASSERT_TRUE(line->Send({0x68, 0x1F, 0x1F, 0x68}));
  ASSERT_TRUE(line->WaitForInput(2000));
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Bytes buffer(37);
  DWORD received = 0;
  ASSERT_EQ(0u, port.Receive(buffer.data(), 37, &received, &overlapped, INFINITE));
  line->HangUp();
  const auto start = SteadyClock::now();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 5000));
  EXPECT_FALSE(GetOverlappedResult(port.fileHandle(), &overlapped, &received, TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_REMOVED), GetLastError());
  EXPECT_LT(MillisSince(start), 2000);
  CloseHandle(overlapped.hEvent);

  const DWORD removed = ERROR_DEVICE_REMOVED;
  EXPECT_EQ(removed, port.Receive(buffer.data(), 10, &received, nullptr, INFINITE));
  EXPECT_EQ(0u, received);
  EXPECT_EQ(removed, port.Send("\x10\x5B\xFE\x59\x16", 5, nullptr, nullptr, 2000));
  EXPECT_EQ(removed, port.AwaitEvent(nullptr, 5000));
  EXPECT_EQ(-1, port.QueryBaudRate());
  EXPECT_EQ(removed, port.lastError());
  EXPECT_EQ(removed, port.SetLineSettings(2400, 8, EVENPARITY, ONESTOPBIT));
  DWORD errors = 0;
  COMSTAT stat{};
  EXPECT_FALSE(ClearCommError(port.fileHandle(), &errors, &stat));
  EXPECT_EQ(removed, GetLastError());
  EXPECT_FALSE(PurgeComm(port.fileHandle(), PURGE_RXCLEAR));
  EXPECT_EQ(removed, GetLastError());
  EXPECT_LT(MillisSince(start), 2000);
  // The handle itself is still the caller's to close.
  EXPECT_EQ(0u, port.ClosePort());
}

// M-Bus runs at even parity. A pseudo-terminal carries none, so the layer
// marks no line errors on it: bytes that look like marks (0xFF 0x00 c, 0xFF
// 0xFF) are data and pass as they are, with no line error reported.
TEST_F(PtyPortTest, BytesThatLookLikeErrorMarksPassIntactAtEvenParity) {
  ASSERT_EQ(0u, port.SetLineSettings(2400, 8, EVENPARITY, ONESTOPBIT));
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  const Bytes data = {0x68, 0xFF, 0x00, 0x41, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x16, 0xFF};
  ASSERT_TRUE(line->Send(data));
  Bytes buffer(data.size());
  DWORD received = 0;
  ASSERT_EQ(0u, port.Receive(buffer.data(), static_cast<DWORD>(data.size()), &received, nullptr,
                             2000));
  EXPECT_EQ(data, buffer);
  DWORD errors = 0xFFFFFFFFu;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port.fileHandle(), &errors, &stat));
  EXPECT_EQ(0u, errors);
  EXPECT_EQ(0u, stat.cbInQue);
}

TEST_F(PtyPortTest, ASendCompletesOnceTheBytesHaveLeft) {
  ASSERT_EQ(0u, port.SetLineSettings(115200, 8, NOPARITY, ONESTOPBIT));
  Bytes data(200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  DWORD written = 0;
  ASSERT_EQ(0u, port.Send(data.data(), 200, &written, nullptr, 2000));
  EXPECT_EQ(200u, written);
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port.fileHandle(), nullptr, &stat));
  EXPECT_EQ(0u, stat.cbOutQue);
  EXPECT_EQ(data, line->Collect(200, 2000));
}

TEST_F(PtyPortTest, ASecondOpenIsRefusedWithAccessDenied) {
  CComPort byName;
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            byName.OpenPort(line->portName().c_str(), 2048, 2048));
  CComPort byPath;
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            byPath.OpenPort(line->path().c_str(), 2048, 2048));
  EXPECT_EQ(nullptr, byPath.fileHandle());
  EXPECT_EQ(nullptr, byPath.ioEvent());
  // The first port is still the line's.
  EXPECT_EQ(0u, port.Send("still", 5, nullptr, nullptr, 2000));
  EXPECT_EQ(Bytes({'s', 't', 'i', 'l', 'l'}), line->Collect(5, 2000));
}

TEST(PtyPortNames, DevicesThatDoNotExist) {
  char regularFile[] = "/tmp/kv-not-a-tty-XXXXXX";
  const int fd = mkstemp(regularFile);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("KESTROVALDE_COM91", "/nonexistent/tty", 1);
  setenv("KESTROVALDE_COM92", regularFile, 1);
  const char* names[] = {"\\\\.\\COM0", "\\\\.\\COM-3", "\\\\.\\COM91", "\\\\.\\COM92",
                         "/nonexistent/tty"};
  for (const char* name : names) {
    CComPort port;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), port.OpenPort(name, 2048, 2048)) << name;
    EXPECT_EQ(nullptr, port.fileHandle()) << name;
    EXPECT_EQ(nullptr, port.ioEvent()) << name;
  }
  unlink(regularFile);
}

}  // namespace
}  // namespace kv
