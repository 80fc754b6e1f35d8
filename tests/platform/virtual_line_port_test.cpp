// CComPort on the virtual line, where the order and timing of its Win32 calls
// can be seen exactly.
#include <gtest/gtest.h>

#include <vector>

#include "scripted_peer.h"
#include "serial/com_port.h"
#include "virtual_line.h"

namespace kv {
namespace {

using posix::Call;
using posix::CallRecord;
using Bytes = std::vector<BYTE>;

// Every test here starts from an open, configured port and an empty call log, so an index into the
// log counts from the test's own first call.
class PortOnVirtualLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, port.OpenPort("\\\\.\\COM5", 2048, 2048));
    // As the driver's OpenDevice leaves it.
    ASSERT_EQ(0u, port.SetLineSettings(2400, 8, EVENPARITY, ONESTOPBIT));
    ASSERT_EQ(0u, port.SetWaitMask(EV_RXCHAR));
    ASSERT_EQ(0u, port.SetFlowControl(2));
    ASSERT_EQ(0u, port.SetReadPolicy(2));
    // This has to come last: the tests take records()[0] to be their first call, and the set-up's
    // own calls would shift it. The clock is not reset. The tests can still compare Now() with
    // absolute times because the set-up takes no virtual time.
    clock.log().Clear();
  }

  // Returns the kinds of the logged calls from index first onwards, in log order, so a test can
  // compare a whole sequence at once. An index past the end gives an empty list.
  std::vector<Call> CallsSince(std::size_t first) const {
    std::vector<Call> calls;
    for (std::size_t i = first; i < clock.log().records().size(); ++i)
      calls.push_back(clock.log().records()[i].call);
    return calls;
  }

  // The order of these members matters: the line is built on the clock and the meter on the line,
  // and destruction runs backwards, so the port goes first, while the line it has open still
  // exists.
  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  posix::ScriptedPeer meter{line};
  CComPort port;
};

TEST_F(PortOnVirtualLineTest, OpenDeviceSettingsReachTheLine) {
  EXPECT_EQ(2400u, line.state().BaudRate);
  EXPECT_EQ(EVENPARITY, line.state().Parity);
  EXPECT_EQ(1u, line.state().fParity);
  EXPECT_TRUE(line.rts());  // RTS_CONTROL_ENABLE
  EXPECT_TRUE(line.dtr());  // raised after the flow-control change
}

TEST_F(PortOnVirtualLineTest, SendReturnsOnceTheLastByteHasLeft) {
  const Bytes request = {0x10, 0x5B, 0xFD, 0x58, 0x16};
  ASSERT_EQ(0u, port.Send(request.data(), 5, nullptr, nullptr, 2000));
  // At 2400 baud a byte takes 4583 us, so Send returns at 22915 us, when the fifth byte is out,
  // and not when the write is merely queued.
  EXPECT_EQ(5 * line.ByteTime(), clock.Now());
  ASSERT_EQ(1u, meter.requests().size());
  EXPECT_EQ(request, meter.requests()[0].bytes);
}

TEST_F(PortOnVirtualLineTest, ASendThatTimesOutIsCancelledAndWaitedFor) {
  Bytes request(100, 0x68);  // 458 ms at 2400 baud
  // A value Send would not produce, so the 0 below shows that Send wrote the count itself.
  DWORD written = 99;
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), port.Send(request.data(), 100, &written, nullptr, 50));
  EXPECT_EQ(0u, written);
  // The limit is in milliseconds and the clock in microseconds. About ten of the 100 bytes have
  // left by now, yet the count reported is 0, so it does not tell how much the peer heard.
  EXPECT_EQ(50000u, clock.Now());
  // The cancelled write has finished before Send returned: its OVERLAPPED
  // lived on Send's stack.
  const std::vector<Call> expected = {Call::kWriteFile, Call::kCancelIo,
                                      Call::kGetOverlappedResult};
  EXPECT_EQ(expected, CallsSince(0));
  EXPECT_EQ(1u, clock.log().records()[2].argument);  // with wait
  EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), clock.log().records()[0].completionError);
}

TEST_F(PortOnVirtualLineTest, AReceiveReturnsWhatCameWithin30Ms) {
  // The reply must be scripted before Send. One byte arrives 3 ms after the request while the read
  // asks for ten, so only the 30 ms read time-out can end it.
  meter.AnswerRequest(1, {.bytes = {0xE5}, .delay = 3000});
  ASSERT_EQ(0u, port.Send("\x10\x40\xFE\x3E\x16", 5, nullptr, nullptr, 2000));
  const posix::Micros sent = clock.Now();
  BYTE buffer[10];
  DWORD received = 0;
  ASSERT_EQ(0u, port.Receive(buffer, 10, &received, nullptr, INFINITE));
  EXPECT_EQ(1u, received);
  EXPECT_EQ(0xE5, buffer[0]);
  EXPECT_EQ(sent + 30000, clock.Now());
  // With nothing more to come, the read takes another 30 ms and still succeeds, with a count of 0.
  // A caller has to look at the count to notice silence, even with an INFINITE wait.
  ASSERT_EQ(0u, port.Receive(buffer, 10, &received, nullptr, INFINITE));
  EXPECT_EQ(0u, received);
  EXPECT_EQ(sent + 60000, clock.Now());
}

TEST_F(PortOnVirtualLineTest, AReceiveOfTheRequestedLengthReturnsAsItArrives) {
  // Twelve bytes come one byte time apart. The fifth arrives at 5 * 4583 = 22915 us and fills the
  // request, so the remaining seven play no part in when the read ends.
  line.DeliverPaced(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0);
  BYTE buffer[5];
  DWORD received = 0;
  ASSERT_EQ(0u, port.Receive(buffer, 5, &received, nullptr, INFINITE));
  EXPECT_EQ(5u, received);
  EXPECT_EQ(5 * line.ByteTime(), clock.Now());  // before the 30 ms are up
}

TEST_F(PortOnVirtualLineTest, AwaitEventHoldsTheEventsWhenTheWaitReturns) {
  line.Deliver(Bytes{0x68}, 8000);
  ASSERT_EQ(0u, port.AwaitEvent(nullptr, 100));
  EXPECT_EQ(8000u, clock.Now());
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), port.TakeEvents());
  // Taking the events empties them; 0xFFFFFFFF stands for having none to take, which differs from
  // an event mask of 0.
  EXPECT_EQ(0xFFFFFFFFu, port.TakeEvents());
}

TEST_F(PortOnVirtualLineTest, AwaitEventThatTimesOutIsCancelledAndWaitedFor) {
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), port.AwaitEvent(nullptr, 20));
  EXPECT_EQ(20000u, clock.Now());
  const std::vector<Call> expected = {Call::kWaitCommEvent, Call::kCancelIo,
                                      Call::kGetOverlappedResult};
  // The same cancel-and-wait sequence as in a Send that times out, and no events are left behind
  // for TakeEvents.
  EXPECT_EQ(expected, CallsSince(0));
  EXPECT_EQ(0xFFFFFFFFu, port.TakeEvents());
}

TEST_F(PortOnVirtualLineTest, AFailedReadReportsItsError) {
  // This fault fails the call itself, so no byte moves and received goes from 7 to 0. It is used
  // up by that one read; the fault below lets the next read start and fails it only when it
  // completes.
  line.InjectFault({.call = Call::kReadFile, .error = ERROR_GEN_FAILURE});
  BYTE buffer[10];
  DWORD received = 7;
  EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE),
            port.Receive(buffer, 10, &received, nullptr, INFINITE));
  EXPECT_EQ(0u, received);
  line.InjectFault({.call = Call::kReadFile, .error = ERROR_OPERATION_ABORTED, .atCompletion = true});
  line.Deliver(Bytes{1, 2}, clock.Now());
  EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED),
            port.Receive(buffer, 10, &received, nullptr, INFINITE));
  EXPECT_EQ(2u, received);  // what the failed read delivered
}

TEST_F(PortOnVirtualLineTest, ClosePortDropsDtrAndReleasesTheLine) {
  EXPECT_EQ(0u, port.ClosePort());
  EXPECT_FALSE(line.dtr());
  EXPECT_FALSE(line.isOpen());
  // The order is part of the rule: DTR can be dropped only through a handle that is still open.
  const std::vector<Call> expected = {Call::kEscapeCommFunction, Call::kCloseHandle};
  EXPECT_EQ(expected, CallsSince(0));
}

TEST_F(PortOnVirtualLineTest, OpenPortThatFailsInSetupCommLeavesNothingOpen) {
  // SetUp has already opened the line, and it can be open only once, so OpenPort needs it closed
  // first.
  port.ClosePort();
  line.InjectFault({.call = Call::kSetupComm, .error = ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), port.OpenPort("\\\\.\\COM5", 2048, 2048));
  EXPECT_EQ(nullptr, port.fileHandle());
  EXPECT_EQ(nullptr, port.ioEvent());
  EXPECT_FALSE(line.isOpen());
}

TEST_F(PortOnVirtualLineTest, OpenPortStaysOpenWhenADefaultStepFails) {
  port.ClosePort();
  clock.log().Clear();
  line.InjectFault({.call = Call::kSetCommState, .error = ERROR_GEN_FAILURE});
  EXPECT_EQ(0u, port.OpenPort("\\\\.\\COM5", 2048, 2048));  // the line settings failed; not reported
  EXPECT_NE(nullptr, port.fileHandle());
  // The failing SetCommState is the fifth call and six more follow it. The first GetCommState and
  // SetCommState pair carries the line settings, the second, after the time-outs, the flow
  // control.
  const std::vector<Call> expected = {
      Call::kCreateFile,   Call::kSetupComm,       Call::kSetCommMask,     Call::kGetCommState,
      Call::kSetCommState, Call::kGetCommTimeouts, Call::kSetCommTimeouts, Call::kGetCommState,
      Call::kSetCommState, Call::kEscapeCommFunction, Call::kPurgeComm};
  EXPECT_EQ(expected, CallsSince(0));
  // Now the last step, the flow control's SetCommState, fails: its error is the result.
  line.InjectFault({.call = Call::kSetCommState, .error = ERROR_GEN_FAILURE, .skip = 1});
  // Closing makes no SetCommState call, so it does not use up the fault. The skip lets the line
  // settings through and hits the flow control.
  port.ClosePort();
  EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), port.OpenPort("\\\\.\\COM5", 2048, 2048));
  // A nonzero result therefore does not mean that the port is closed. After a SetupComm failure
  // nothing is left open, but here the handle still has to be closed.
  EXPECT_NE(nullptr, port.fileHandle());  // open all the same
}

// The input-queue poll reads the line errors too (ClearCommError clears
// them); the port keeps them for TakeLineErrors, which reports the receive
// errors only, once.
TEST_F(PortOnVirtualLineTest, LineErrorsSeenByTheQueuePollAreKeptForTakeLineErrors) {
  line.Deliver(Bytes{0xE5}, clock.Now(), CE_RXPARITY);
  line.FlagLineErrors(0x10 /* CE_BREAK */, clock.Now());
  EXPECT_EQ(1u, port.QueuedInput());
  line.FlagLineErrors(CE_OVERRUN, clock.Now());
  // The poll saw parity and break, 0x04 and 0x10, and the overrun, 0x02, came after it. The result
  // joins the kept and the new errors and leaves out the break: 0x06.
  EXPECT_EQ(CE_RXPARITY | CE_OVERRUN, port.TakeLineErrors());
  EXPECT_EQ(0u, port.TakeLineErrors());
  // Neither polling nor taking the errors consumes input, so the byte with the parity error is
  // still there to be read.
  EXPECT_EQ(1u, port.QueuedInput());
}

}  // namespace
}  // namespace kv
