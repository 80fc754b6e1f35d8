// CComPort against a real serial line: a pseudo-terminal on Linux, a
// pseudo-terminal pair behind COM1/COM2 under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/port_test_support.h"
#include "support/port_peer.h"

namespace kv {
namespace {

using test::Bytes;
using test::MillisSince;
using test::ReadDcb;
using test::SteadyClock;

// These tests drive CComPort against a line whose far end they also control: bytes the peer sends
// are read through the port, and bytes the port sends are collected at the peer. The fixture opens
// the peer first, since the peer supplies the name the port is opened by, and each test then
// starts from a freshly opened port. Settings are checked twice where it matters, through the
// port's own queries and through the Win32 structures behind its handle. The closed-port tests at
// the end use no peer, so they run even where no serial line exists.
constexpr DWORD kInvalidArg = 0x80070057u;

class ComPortTest : public ::testing::Test {
 protected:
  // The skip, fail and assert macros only return from SetUp; GoogleTest then leaves out the test
  // body, so a body may rely on an open port and a non-null line.
  void SetUp() override {
    std::string whyNot;
    line = test::PortPeer::Open(whyNot);
    // The rfind call with position 0 tests for a prefix: a reason starting with "no serial line"
    // skips, but only while KV_SERIAL_PORT is unset. With the variable set, the same reason is a
    // failure.
    if (line == nullptr) {
      // Only a run outside the pty-pair script has no line to test on; a
      // line that was given but does not open is a failure.
      if (std::getenv("KV_SERIAL_PORT") == nullptr && whyNot.rfind("no serial line", 0) == 0) {
        GTEST_SKIP() << whyNot;
      }
      FAIL() << whyNot;
    }
    ASSERT_EQ(0u, port.OpenPort(line->portName().c_str(), 2048, 2048));
  }

  // A nonzero expectedResult lets a test demand a particular failure, such as ERROR_TIMEOUT, and
  // still look at the bytes that were returned.
  Bytes ReceiveBytes(DWORD length, DWORD timeout, DWORD expectedResult = 0) {
    return test::ReceiveBytes(port, length, timeout, expectedResult);
  }

  // Members are destroyed in reverse order, so the port closes its handles while the peer's end of
  // the line still exists. Keep line declared before port.
  std::unique_ptr<test::PortPeer> line;
  CComPort port;
};

TEST_F(ComPortTest, OpenPortAppliesTheDefaults) {
  EXPECT_NE(nullptr, port.fileHandle());
  EXPECT_NE(nullptr, port.ioEvent());
  // A port token carries both handles in 16 bits each.
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(port.fileHandle()), 65536u);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(port.ioEvent()), 65536u);
  EXPECT_EQ(9600, port.QueryBaudRate());
  EXPECT_EQ(8, port.QueryDataBits());
  EXPECT_EQ(0, port.QueryParity());
  EXPECT_EQ(0, port.QueryStopBits());
  EXPECT_EQ(0, port.QueryFlowControl());
  // 511 is 0x1FF, the nine event bits from EV_RXCHAR (0x001) to EV_RING (0x100).
  EXPECT_EQ(511u, port.QueryWaitMask());
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(port.fileHandle(), &timeouts));
  // An interval of MAXDWORD with both totals zero makes a read return at once with whatever is
  // queued. It is the same triple that SetReadPolicy(0) writes.
  EXPECT_EQ(MAXDWORD, timeouts.ReadIntervalTimeout);
  EXPECT_EQ(0u, timeouts.ReadTotalTimeoutMultiplier);
  EXPECT_EQ(0u, timeouts.ReadTotalTimeoutConstant);
}

TEST_F(ComPortTest, OpenPortOnAnOpenPortKeepsItsHandles) {
  HANDLE file = port.fileHandle();
  HANDLE event = port.ioEvent();
  EXPECT_EQ(ERROR_ALREADY_INITIALIZED, port.OpenPort(line->portName().c_str(), 2048, 2048));
  EXPECT_EQ(ERROR_ALREADY_INITIALIZED, port.lastError());
  EXPECT_EQ(file, port.fileHandle());
  EXPECT_EQ(event, port.ioEvent());
  // Equal handle values alone would not show that the device still works, so bytes are sent
  // through it as well.
  EXPECT_EQ(0u, port.Send("ok", 2, nullptr, nullptr, 2000));
  EXPECT_EQ(Bytes({'o', 'k'}), line->Collect(2, 2000));
}

TEST_F(ComPortTest, ClosePortReleasesTheDevice) {
  EXPECT_EQ(0u, port.ClosePort());
  EXPECT_EQ(nullptr, port.fileHandle());
  EXPECT_EQ(nullptr, port.ioEvent());
  // Closing twice is allowed: the second call finds nothing to close and still reports success.
  EXPECT_EQ(0u, port.ClosePort());
  CComPort again;
  // On the Linux layer a second open is refused with ERROR_ACCESS_DENIED while the first handle
  // lives, so success here shows that the device was let go.
  EXPECT_EQ(0u, again.OpenPort(line->portName().c_str(), 2048, 2048));
}

// A borrower can let go of handles in two ways, by ClosePort and by its destructor. The handles
// are adopted twice so that both are tried, and the owner must be able to send after them.
TEST_F(ComPortTest, BorrowedHandlesAreNeverClosedThroughTheBorrower) {
  auto borrower = std::make_unique<CComPort>();
  borrower->AdoptHandles(port.fileHandle(), port.ioEvent());
  EXPECT_TRUE(borrower->IsOpen());
  EXPECT_FALSE(borrower->OwnsHandles());
  EXPECT_EQ(port.Token(), borrower->Token());
  EXPECT_EQ(0u, borrower->ClosePort());
  EXPECT_FALSE(borrower->IsOpen());
  borrower->AdoptHandles(port.fileHandle(), port.ioEvent());
  borrower.reset();
  // The owner's handles still work: the line still carries its bytes.
  EXPECT_TRUE(port.OwnsHandles());
  EXPECT_EQ(0u, port.Send("ok", 2, nullptr, nullptr, 2000));
  EXPECT_EQ(Bytes({'o', 'k'}), line->Collect(2, 2000));
}

// Adopting normally turns a port into a borrower. If that happened with its own handles, nobody
// would own them any more and ClosePort would leave the device open, so ownership has to survive.
TEST_F(ComPortTest, AdoptingItsOwnTokenKeepsThePortsOwnHandles) {
  const std::uint32_t token = port.Token();
  port.AdoptHandles(port.fileHandle(), port.ioEvent());
  EXPECT_TRUE(port.OwnsHandles());
  EXPECT_EQ(token, port.Token());
  EXPECT_EQ(0u, port.ClosePort());
  // Closed for real: the device opens again.
  CComPort again;
  EXPECT_EQ(0u, again.OpenPort(line->portName().c_str(), 2048, 2048));
}

TEST_F(ComPortTest, DestructorClosesAnOpenPort) {
  {
    CComPort scoped;
    // The fixture's port must give up the device first, or the scoped port could be refused. The
    // reopening after the block then depends on the scoped port's destructor having closed its
    // handles.
    port.ClosePort();
    ASSERT_EQ(0u, scoped.OpenPort(line->portName().c_str(), 2048, 2048));
  }
  EXPECT_EQ(0u, port.OpenPort(line->portName().c_str(), 2048, 2048));
}

struct LineCase {
  DWORD baud;
  std::int32_t stopBits;
};

class LineSettingsTest : public ComPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, ReadBack) {
  const LineCase c = GetParam();
  ASSERT_EQ(0u, port.SetLineSettings(c.baud, 8, NOPARITY, c.stopBits));
  // The query returns a signed value because -1 stands for failure, hence the cast of the unsigned
  // rate.
  EXPECT_EQ(static_cast<std::int32_t>(c.baud), port.QueryBaudRate());
  EXPECT_EQ(8, port.QueryDataBits());
  EXPECT_EQ(0, port.QueryParity());
  EXPECT_EQ(c.stopBits, port.QueryStopBits());
  // fParity is a DCB flag separate from the Parity field, so a zero from QueryParity does not by
  // itself prove that parity checking is off.
  EXPECT_EQ(0u, ReadDcb(port.fileHandle()).fParity);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineSettingsTest,
                         ::testing::Values(LineCase{1200, ONESTOPBIT}, LineCase{2400, TWOSTOPBITS},
                                           LineCase{19200, TWOSTOPBITS},
                                           LineCase{115200, ONESTOPBIT}));

// Holding the call as a function lets one test body cover both setters. The name becomes the
// test's suffix, where GoogleTest accepts no minus sign, hence "Minus1".
struct RefusedMode {
  const char* name;
  std::function<DWORD(CComPort&)> call;
};

class RefusedModeTest : public ComPortTest, public ::testing::WithParamInterface<RefusedMode> {};

TEST_P(RefusedModeTest, ReturnsInvalidArgAndChangesNothing) {
  // Flow control 1 and read policy 2 both differ from what OpenPort sets, so a refused call that
  // fell back to the defaults would show up in the comparison.
  ASSERT_EQ(0u, port.SetFlowControl(1));
  ASSERT_EQ(0u, port.SetReadPolicy(2));
  const DCB dcbBefore = ReadDcb(port.fileHandle());
  COMMTIMEOUTS before{};
  ASSERT_TRUE(GetCommTimeouts(port.fileHandle(), &before));

  // The refusal is an HRESULT, not a plain Win32 code: its low word 0x57 is 87,
  // ERROR_INVALID_PARAMETER. SetFlowControl and SetReadPolicy refuse a mode this way.
  EXPECT_EQ(kInvalidArg, GetParam().call(port));
  EXPECT_EQ(kInvalidArg, port.lastError());

  const DCB dcbAfter = ReadDcb(port.fileHandle());
  COMMTIMEOUTS after{};
  ASSERT_TRUE(GetCommTimeouts(port.fileHandle(), &after));
  // Comparing the raw bytes also covers fields that no query of the port reports.
  EXPECT_EQ(0, std::memcmp(&dcbBefore, &dcbAfter, sizeof(DCB)));
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(COMMTIMEOUTS)));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RefusedModeTest,
    ::testing::Values(RefusedMode{"FlowControl3", [](CComPort& p) { return p.SetFlowControl(3); }},
                      RefusedMode{"FlowControlMinus1",
                                  [](CComPort& p) { return p.SetFlowControl(-1); }},
                      RefusedMode{"ReadPolicy3", [](CComPort& p) { return p.SetReadPolicy(3); }},
                      RefusedMode{"ReadPolicyMinus1",
                                  [](CComPort& p) { return p.SetReadPolicy(-1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPortTest, SetReadPolicyWritesTheReadTimeoutsOnly) {
  // The values 1, 2 and 3 match none of the triples below, so the first mode must overwrite all
  // three read fields. 44 and 55 are markers in the write fields that must survive every mode.
  COMMTIMEOUTS timeouts{1, 2, 3, 44, 55};
  ASSERT_TRUE(SetCommTimeouts(port.fileHandle(), &timeouts));
  const struct {
    std::int32_t mode;
    DWORD interval, multiplier, constant;
  } cases[] = {{0, MAXDWORD, 0, 0}, {1, 0, 0, 0}, {2, MAXDWORD, 0, 30}};
  // Mode 0 returns at once and mode 1 has no timeout, so it waits for the full length. Mode 2 gets
  // a total of 0 * length + 30 ms, whatever the length, and ends earlier only if the request is
  // filled.
  for (const auto& c : cases) {
    ASSERT_EQ(0u, port.SetReadPolicy(c.mode));
    ASSERT_TRUE(GetCommTimeouts(port.fileHandle(), &timeouts));
    EXPECT_EQ(c.interval, timeouts.ReadIntervalTimeout) << "mode " << c.mode;
    EXPECT_EQ(c.multiplier, timeouts.ReadTotalTimeoutMultiplier) << "mode " << c.mode;
    EXPECT_EQ(c.constant, timeouts.ReadTotalTimeoutConstant) << "mode " << c.mode;
    EXPECT_EQ(44u, timeouts.WriteTotalTimeoutMultiplier);
    EXPECT_EQ(55u, timeouts.WriteTotalTimeoutConstant);
  }
}

TEST_F(ComPortTest, SendWithTheOwnEventReportsTheCount) {
  // The last byte is zero, so the data would arrive one byte short if Send treated it as text.
  const Bytes data = {0x10, 0x5B, 0xFE, 0x59, 0x16, 0x00};
  DWORD written = 0;
  ASSERT_EQ(0u, port.Send(data.data(), static_cast<DWORD>(data.size()), &written, nullptr, 2000));
  EXPECT_EQ(data.size(), written);
  EXPECT_EQ(data, line->Collect(data.size(), 2000));
}

TEST_F(ComPortTest, SendTextLeavesOutTheTerminator) {
  DWORD written = 0;
  ASSERT_EQ(0u, port.SendText("HELLO", &written, nullptr, 2000));
  EXPECT_EQ(5u, written);
  // Six bytes are asked for although five are expected: a terminator sent by mistake would turn up
  // as the sixth.
  EXPECT_EQ(Bytes({'H', 'E', 'L', 'L', 'O'}), line->Collect(6, 300));
}

TEST_F(ComPortTest, ReadPolicy2ReturnsAtTheRequestedLength) {
  ASSERT_EQ(0u, port.SetReadPolicy(2));
  const Bytes reply = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01};
  ASSERT_TRUE(line->Send(reply));
  EXPECT_EQ(reply, ReceiveBytes(static_cast<DWORD>(reply.size()), INFINITE));
}

TEST_F(ComPortTest, ReadPolicy2ReturnsWhatCameWithin30Ms) {
  ASSERT_EQ(0u, port.SetReadPolicy(2));
  ASSERT_TRUE(line->Send({0xE5, 0x01, 0x02}));
  const auto start = SteadyClock::now();
  // Three of ten bytes arrive and the read still succeeds: under policy 2 the driver's 30 ms limit
  // ends it, not the caller's wait, which is infinite here.
  EXPECT_EQ(Bytes({0xE5, 0x01, 0x02}), ReceiveBytes(10, INFINITE));
  EXPECT_LT(MillisSince(start), 2000);
}

TEST_F(ComPortTest, ReadPolicy2ReturnsNothingAfter30MsOfSilence) {
  ASSERT_EQ(0u, port.SetReadPolicy(2));
  const auto start = SteadyClock::now();
  EXPECT_EQ(Bytes{}, ReceiveBytes(10, INFINITE));
  const long long elapsed = MillisSince(start);
  // The lower bound shows that the read really waited for its 30 ms; the upper one is wide so that
  // a slow machine does not fail the test.
  EXPECT_GE(elapsed, 30);
  EXPECT_LT(elapsed, 2000);
}

TEST_F(ComPortTest, ReadPolicy0ReturnsAtOnceWithWhatHasArrived) {
  // Policy 1 blocks until the first byte is in. Reading under policy 0 straight after the send
  // could find the queue still empty.
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  ASSERT_TRUE(line->Send({'M', 1, 2, 3}));
  ASSERT_EQ(Bytes({'M'}), ReceiveBytes(1, 2000));  // the rest has arrived with it
  ASSERT_EQ(0u, port.SetReadPolicy(0));
  const auto start = SteadyClock::now();
  EXPECT_EQ(Bytes({1, 2, 3}), ReceiveBytes(10, 2000));
  EXPECT_LT(MillisSince(start), 1000);
}

TEST_F(ComPortTest, ReadPolicy1WaitsForTheRequestedLength) {
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  ASSERT_TRUE(line->Send({1, 2, 3, 4}));
  EXPECT_EQ(Bytes({1, 2, 3, 4}), ReceiveBytes(4, 2000));
}

TEST_F(ComPortTest, AReceiveThatTimesOutIsCancelled) {
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  const auto start = SteadyClock::now();
  // Policy 1 sets no read timeout, so only the caller's 50 ms limit can end this read, and that
  // counts as an error, unlike a short read under policy 2.
  EXPECT_EQ(Bytes{}, ReceiveBytes(8, 50, ERROR_TIMEOUT));
  EXPECT_EQ(ERROR_TIMEOUT, port.lastError());
  EXPECT_GE(MillisSince(start), 50);
  // The cancelled read is gone: it takes none of the bytes that come later.
  const Bytes data = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(line->Send(data));
  // A read left pending would swallow these eight bytes, and this one would time out.
  EXPECT_EQ(data, ReceiveBytes(8, 2000));
}

class CallerOverlappedTest : public ComPortTest {
 protected:
  void SetUp() override {
    ComPortTest::SetUp();
    // A skip or failure in the base SetUp returns only from that function, so it has to be checked
    // here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // The event is manual-reset, so it stays signalled after a wait on it has returned.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, overlapped.hEvent);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when the event may never have been
    // created.
    if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
  }
  OVERLAPPED overlapped{};
};

TEST_F(CallerOverlappedTest, ReceiveReturnsAtOnceAndCompletesLater) {
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  Bytes buffer(4);
  // 77 is a marker: the zero expected below shows that Receive clears the count even though the
  // read is still pending.
  DWORD received = 77;
  ASSERT_EQ(0u, port.Receive(buffer.data(), 4, &received, &overlapped, 0));
  EXPECT_EQ(0u, received);
  ASSERT_TRUE(line->Send({0xA1, 0xA2, 0xA3, 0xA4}));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 2000));
  DWORD transferred = 0;
  // The last argument is FALSE, so this call does not wait: once the event is signalled the result
  // must already be there.
  ASSERT_TRUE(GetOverlappedResult(port.fileHandle(), &overlapped, &transferred, FALSE));
  EXPECT_EQ(4u, transferred);
  EXPECT_EQ(Bytes({0xA1, 0xA2, 0xA3, 0xA4}), buffer);
}

TEST_F(CallerOverlappedTest, SendSignalsTheCallersEvent) {
  const Bytes data = {0x10, 0x40, 0xFD, 0x3D, 0x16};
  DWORD written = 77;
  ASSERT_EQ(0u, port.Send(data.data(), 5, &written, &overlapped, 0));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 2000));
  // With the caller's OVERLAPPED, Send may return before the transfer ends, so the final count is
  // taken from GetOverlappedResult.
  DWORD transferred = 0;
  ASSERT_TRUE(GetOverlappedResult(port.fileHandle(), &overlapped, &transferred, TRUE));
  EXPECT_EQ(5u, transferred);
  EXPECT_EQ(data, line->Collect(5, 2000));
}

TEST_F(ComPortTest, PurgeDiscardsTheInputQueue) {
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  ASSERT_TRUE(line->Send({'M', 1, 2, 3, 4, 5}));
  // Reading the first byte makes sure the send has arrived, which leaves exactly 6 - 1 = 5 bytes
  // in the queue to be purged.
  ASSERT_EQ(Bytes({'M'}), ReceiveBytes(1, 2000));
  COMSTAT stat{};
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port.fileHandle(), &errors, &stat));
  EXPECT_EQ(5u, stat.cbInQue);
  ASSERT_TRUE(PurgeComm(port.fileHandle(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR |
                                             PURGE_RXCLEAR));
  ASSERT_TRUE(ClearCommError(port.fileHandle(), &errors, &stat));
  EXPECT_EQ(0u, stat.cbInQue);
  // Policy 2 lets the read of an empty queue end after 30 ms. Under policy 1 with an infinite wait
  // it would never return.
  ASSERT_EQ(0u, port.SetReadPolicy(2));
  EXPECT_EQ(Bytes{}, ReceiveBytes(10, INFINITE));
}

TEST_F(ComPortTest, AwaitEventReportsQueuedInputAndTakeEventsForgetsIt) {
  ASSERT_EQ(0u, port.SetWaitMask(EV_RXCHAR));
  ASSERT_EQ(0u, port.SetReadPolicy(1));
  ASSERT_TRUE(line->Send({'X', 'Y'}));
  // Taking X leaves Y queued, so the wait below starts with input already present and must report
  // it without a new arrival.
  ASSERT_EQ(Bytes({'X'}), ReceiveBytes(1, 2000));
  ASSERT_EQ(0u, port.AwaitEvent(nullptr, 1000));
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), port.TakeEvents());
  // Taking the events clears them; 0xFFFFFFFF means that none are stored, which keeps it apart
  // from an empty mask of 0.
  EXPECT_EQ(0xFFFFFFFFu, port.TakeEvents());
  EXPECT_EQ(0u, port.lastError());
}

// A port that was never opened: every operation but OpenPort, ClosePort and
// TakeEvents ends at once with ERROR_INVALID_HANDLE.
struct ClosedCase {
  const char* name;
  std::function<std::int64_t(CComPort&)> call;
  // 64 bits hold both kinds of result without confusion: a DWORD error stays positive, while a
  // query's int32 failure stays -1.
  std::int64_t result;
};

class ClosedPortTest : public ::testing::TestWithParam<ClosedCase> {};

// A port closed again after a failed opening: its last error is that of the
// opening until an operation replaces it.
DWORD FailOpening(CComPort& port) {
  const DWORD error = port.OpenPort("\\\\.\\COM0", 2048, 2048);
  EXPECT_NE(error, 0u);
  EXPECT_NE(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  return error;
}

TEST_P(ClosedPortTest, EndsWithInvalidHandle) {
  CComPort port;
  FailOpening(port);
  EXPECT_EQ(GetParam().result, GetParam().call(port));
  // QueryWaitMask and QueryTriggerChar return 0 on a closed port, which could also be a valid
  // answer, so for them only the last error reveals the failure.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), port.lastError());
  EXPECT_EQ(nullptr, port.fileHandle());
}

// The count starts at 77 and must come back as 0. If it does not, 0xDEAD is returned, which cannot
// match the expected 6, so one result checks both the count and the error.
DWORD SendCount(CComPort& p, bool receive) {
  char buffer[4] = {};
  DWORD count = 77;
  const DWORD result = receive ? p.Receive(buffer, 4, &count, nullptr, 10)
                               : p.Send(buffer, 4, &count, nullptr, 10);
  return count == 0 ? result : 0xDEAD;  // the count is cleared even on a closed port
}

// The result 6 is ERROR_INVALID_HANDLE. SetFlowControl(3) gives it too, not the invalid-argument
// code, so the check for an open port comes before the check of the mode.
INSTANTIATE_TEST_SUITE_P(
    Operations, ClosedPortTest,
    ::testing::Values(
        ClosedCase{"SetLineSettings", [](CComPort& p) { return p.SetLineSettings(9600, 8, 0, 0); }, 6},
        ClosedCase{"SetTriggerChar", [](CComPort& p) { return p.SetTriggerChar('x', 1); }, 6},
        ClosedCase{"SetWaitMask", [](CComPort& p) { return p.SetWaitMask(1); }, 6},
        ClosedCase{"AwaitEvent", [](CComPort& p) { return p.AwaitEvent(nullptr, 10); }, 6},
        ClosedCase{"SetFlowControl", [](CComPort& p) { return p.SetFlowControl(2); }, 6},
        ClosedCase{"SetFlowControlRefused", [](CComPort& p) { return p.SetFlowControl(3); }, 6},
        ClosedCase{"SetReadPolicy", [](CComPort& p) { return p.SetReadPolicy(2); }, 6},
        ClosedCase{"QueryBaudRate", [](CComPort& p) { return p.QueryBaudRate(); }, -1},
        ClosedCase{"QueryDataBits", [](CComPort& p) { return p.QueryDataBits(); }, -1},
        ClosedCase{"QueryParity", [](CComPort& p) { return p.QueryParity(); }, -1},
        ClosedCase{"QueryStopBits", [](CComPort& p) { return p.QueryStopBits(); }, -1},
        ClosedCase{"QueryFlowControl", [](CComPort& p) { return p.QueryFlowControl(); }, -1},
        ClosedCase{"QueryWaitMask", [](CComPort& p) { return p.QueryWaitMask(); }, 0},
        ClosedCase{"QueryTriggerChar", [](CComPort& p) { return p.QueryTriggerChar(); }, 0},
        ClosedCase{"SendText",
                   [](CComPort& p) { return p.SendText("abc", nullptr, nullptr, 10); }, 6},
        ClosedCase{"Send", [](CComPort& p) { return SendCount(p, false); }, 6},
        ClosedCase{"Receive", [](CComPort& p) { return SendCount(p, true); }, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedPort, CloseAndTakeEventsNeedNoDevice) {
  CComPort port;
  EXPECT_EQ(0u, port.lastError());
  EXPECT_EQ(nullptr, port.ioEvent());
  const DWORD error = FailOpening(port);
  EXPECT_EQ(0xFFFFFFFFu, port.TakeEvents());  // none fired yet
  EXPECT_EQ(error, port.lastError());  // TakeEvents touches nothing else
  EXPECT_EQ(0u, port.ClosePort());
  // Closing replaces the error left by the failed opening with 0, even though there was no handle
  // to close.
  EXPECT_EQ(0u, port.lastError());
}

TEST(ClosedPort, OpeningAMissingDeviceLeavesThePortClosed) {
  CComPort port;
  const DWORD error = port.OpenPort("\\\\.\\COM0", 2048, 2048);
  EXPECT_NE(0u, error);
  EXPECT_EQ(error, port.lastError());
  EXPECT_EQ(nullptr, port.fileHandle());  // null, not INVALID_HANDLE_VALUE
  // No event is left behind either, so a failed opening leaves nothing for the caller to release.
  EXPECT_EQ(nullptr, port.ioEvent());
}

}  // namespace
}  // namespace kv
