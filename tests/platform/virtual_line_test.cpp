// The virtual line's own rules: transmission time, read time-outs, event
// waits, peers, modem lines, the call log and injected faults.
#include "virtual_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "scripted_peer.h"
#include "win32_api.h"

namespace kv::posix {
namespace {

using Bytes = std::vector<BYTE>;

// Keeps what the line tells its peer, with the times, so tests can check what was heard and when.
class RecordingPeer final : public LinePeer {
 public:
  void OnReceive(std::span<const BYTE> bytes, Micros time) override {
    // The bytes are copied because a span is only a view and does not keep them alive after the
    // call.
    heard.push_back({Bytes(bytes.begin(), bytes.end()), time});
  }
  void OnModemLines(bool rts, bool dtr, Micros time) override {
    lines.push_back({rts, dtr, time});
  }
  struct Heard {
    Bytes bytes;
    Micros time;
  };
  struct Lines {
    bool rts, dtr;
    Micros time;
  };
  std::vector<Heard> heard;
  std::vector<Lines> lines;
};

// Gives each test a line opened for overlapped I/O, a recording peer and one OVERLAPPED that
// successive operations share, so one operation must have ended before the next starts.
class VirtualLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line.AttachPeer(&peer);
    file = CreateFileA("\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // A manual-reset event stays signalled after a wait. The tests reuse it without ResetEvent, so
    // they rely on each new overlapped call clearing it as it starts.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    CloseHandle(overlapped.hEvent);
    // Asking the line whether it is open keeps a handle that a test has already closed from being
    // closed twice.
    if (line.isOpen()) CloseHandle(file);
  }

  // The three values are the read time-outs in milliseconds; the write time-outs stay 0, which
  // means none. It returns void because ASSERT_TRUE needs that, and a failure leaves only this
  // helper, not the test.
  void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(file, &t));
  }

  // Starts a read, waits for it without limit and reports its count.
  DWORD ReadAndWait(Bytes& buffer, DWORD& error) {
    error = ERROR_SUCCESS;
    DWORD count = 0;
    // A read can finish inside the call, with the count already set, or be pending, and then the
    // count comes from GetOverlappedResult. A failed completion sets error but still keeps the
    // count of bytes that arrived.
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &count, &overlapped)) {
      // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
      // count.
      EXPECT_EQ(ERROR_IO_PENDING, GetLastError());
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, INFINITE));
      if (!GetOverlappedResult(file, &overlapped, &count, FALSE)) error = GetLastError();
    }
    // Cuts the buffer to what was read so it can be compared directly. A second read into the same
    // vector would ask only for that many bytes, so it has to be resized first.
    buffer.resize(count);
    return count;
  }

  // The line is built on the clock, so the clock must be declared first and outlive it.
  VirtualClock clock;
  VirtualLine line{clock, "\\\\.\\COM7"};
  RecordingPeer peer;
  HANDLE file = nullptr;
  OVERLAPPED overlapped{};
};

TEST_F(VirtualLineTest, AWriteTakesElevenBitTimesPerByte) {
  const Bytes request = {0x10, 0x5B, 0xFE, 0x59, 0x16, 1, 2, 3, 4, 5};
  ASSERT_FALSE(WriteFile(file, request.data(), 10, nullptr, &overlapped));
  ASSERT_EQ(ERROR_IO_PENDING, GetLastError());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, INFINITE));
  // 11 / 9600 s is 1145.83 us, rounded to the nearest microsecond, so the ten bytes take 11460 us.
  const Micros byteTime = 1146;  // 11 bits at 9600 baud
  EXPECT_EQ(10 * byteTime, clock.Now());
  DWORD written = 0;
  ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &written, FALSE));
  EXPECT_EQ(10u, written);
  // The peer hears a write as one piece, stamped with the time its last byte left, while
  // transmitted() keeps the time the write started, here 0.
  ASSERT_EQ(1u, peer.heard.size());
  EXPECT_EQ(request, peer.heard[0].bytes);
  EXPECT_EQ(10 * byteTime, peer.heard[0].time);
  ASSERT_EQ(1u, line.transmitted().size());
  EXPECT_EQ(0u, line.transmitted()[0].started);
}

TEST_F(VirtualLineTest, TheByteTimeFollowsTheBaudRateOrIsSetByTheTest) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(file, &dcb));
  dcb.BaudRate = 2400;
  ASSERT_TRUE(SetCommState(file, &dcb));
  // 11 / 2400 s is 4583.3 us, so this one rounds down.
  EXPECT_EQ(4583u, line.ByteTime());
  // With a byte time of 0 the write completes inside WriteFile, which then returns TRUE and fills
  // the count directly. No wait is needed and the clock stands still.
  line.SetByteTime(0);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "ab", 2, &written, &overlapped));  // at once
  EXPECT_EQ(2u, written);
  EXPECT_EQ(0u, clock.Now());
}

TEST_F(VirtualLineTest, ACancelledWriteDeliversWhatHadLeft) {
  const Bytes request(10, 0x55);
  ASSERT_FALSE(WriteFile(file, request.data(), 10, nullptr, &overlapped));
  // A wait that times out moves the clock by its full limit but leaves the write pending.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(overlapped.hEvent, 5));
  EXPECT_EQ(5000u, clock.Now());
  ASSERT_TRUE(CancelIo(file));
  DWORD written = 99;
  // CancelIo only asks for the end. The TRUE makes this call wait for it, after which the
  // OVERLAPPED and the request are free again.
  EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &written, TRUE));
  EXPECT_EQ(ERROR_OPERATION_ABORTED, GetLastError());
  ASSERT_EQ(1u, peer.heard.size());
  EXPECT_EQ(4u, peer.heard[0].bytes.size());  // 4 whole bytes of 1146 us in 5 ms
}

// One read and its expected end. The time-outs are in milliseconds, as Win32 takes them, but
// delivery times and completesAt are in microseconds of the virtual clock.
struct ReadCase {
  const char* name;
  COMMTIMEOUTS timeouts;
  std::vector<std::pair<Micros, Bytes>> deliveries;
  DWORD length;
  Micros completesAt;
  DWORD count;
};

class VirtualReadTest : public VirtualLineTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(VirtualReadTest, CompletesAsTheTimeoutsSay) {
  const ReadCase& c = GetParam();
  // SetCommTimeouts takes a pointer to a non-const structure, so the const parameter has to be
  // copied.
  COMMTIMEOUTS t = c.timeouts;
  ASSERT_TRUE(SetCommTimeouts(file, &t));
  // Everything is scheduled before the read starts at time 0, so the delivery times are also the
  // time since the read began.
  for (const auto& [time, bytes] : c.deliveries) line.Deliver(bytes, time);
  Bytes buffer(c.length);
  DWORD error = 0;
  EXPECT_EQ(c.count, ReadAndWait(buffer, error));
  EXPECT_EQ(ERROR_SUCCESS, error);  // a read its time-out ends is a short read, not a failure
  EXPECT_EQ(c.completesAt, clock.Now());
  // The log must agree with what the caller saw: the length asked for, the bytes transferred and
  // the moment of completion.
  const auto reads = clock.log().Of(Call::kReadFile);
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(c.length, reads[0].argument);
  EXPECT_EQ(c.count, reads[0].transferred);
  EXPECT_EQ(c.completesAt, reads[0].completedAt);
}

const Bytes kFive = {1, 2, 3, 4, 5};

// With {MAXDWORD, 0, 30} a read ends when it is full or after 30 ms: three bytes at 12000 still
// wait until 30000, five end it at 12000. {MAXDWORD, 0, 0} takes what has arrived by time 0 and
// returns. All zeros waits for the full length. {5, 0, 0} ends 5 ms after the last byte, 2000 +
// 5000 = 7000, so the byte at 20000 is missed. MAXDWORD twice ends at the first byte, at 3000.
INSTANTIATE_TEST_SUITE_P(
    Policies, VirtualReadTest,
    ::testing::Values(
        ReadCase{"Mode2Silent", {MAXDWORD, 0, 30, 0, 0}, {}, 10, 30000, 0},
        ReadCase{"Mode2FullLengthEarly", {MAXDWORD, 0, 30, 0, 0}, {{12000, kFive}}, 5, 12000, 5},
        ReadCase{"Mode2ShortReply", {MAXDWORD, 0, 30, 0, 0}, {{12000, {1, 2, 3}}}, 5, 30000, 3},
        ReadCase{"Mode2LateBytesMissTheRead",
                 {MAXDWORD, 0, 30, 0, 0}, {{10000, {1}}, {31000, {2}}}, 5, 30000, 1},
        ReadCase{"Mode0TakesWhatHasArrived", {MAXDWORD, 0, 0, 0, 0}, {{0, {7, 8}}, {1, {9}}}, 10, 0, 2},
        ReadCase{"Mode1WaitsForTheLength",
                 {0, 0, 0, 0, 0}, {{10000, {1, 2}}, {40000, {3, 4, 5}}}, 5, 40000, 5},
        ReadCase{"IntervalEndsAtAGap",
                 {5, 0, 0, 0, 0}, {{2000, {1, 2}}, {20000, {3}}}, 5, 7000, 2},
        ReadCase{"AnyByteReturnsAtTheFirst",
                 {MAXDWORD, MAXDWORD, 100, 0, 0}, {{3000, {1}}, {4000, {2}}}, 5, 3000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualLineTest, AReadThatCanNeverEndIsReported) {
  SetTimeouts(0, 0, 0);
  Bytes buffer(4);
  ASSERT_FALSE(ReadFile(file, buffer.data(), 4, nullptr, &overlapped));
  // No time-out is set and no input is scheduled, so no event could ever move the virtual clock.
  // The wait fails with its own error where a real one would hang.
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(overlapped.hEvent, INFINITE));
  EXPECT_EQ(ERROR_POSSIBLE_DEADLOCK, GetLastError());
  // The failed wait did not end the read. A wait with a limit still works and moves the clock by
  // 25 ms.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(overlapped.hEvent, 25));
  EXPECT_EQ(25000u, clock.Now());
  // The pending read still points at buffer and overlapped, so it has to be ended before buffer
  // goes out of scope.
  ASSERT_TRUE(CancelIo(file));
  DWORD count = 0;
  EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &count, TRUE));
  EXPECT_EQ(ERROR_OPERATION_ABORTED, GetLastError());
}

TEST_F(VirtualLineTest, WaitCommEventReportsInputWhenItArrives) {
  ASSERT_TRUE(SetCommMask(file, EV_RXCHAR | EV_TXEMPTY));
  line.Deliver(Bytes{0xE5}, 7000);
  DWORD events = 0;
  // The mask is written through this pointer when the wait completes, not when the call returns,
  // so events must stay alive until then.
  ASSERT_FALSE(WaitCommEvent(file, &events, &overlapped));
  ASSERT_EQ(ERROR_IO_PENDING, GetLastError());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 100));
  EXPECT_EQ(7000u, clock.Now());
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), events);
  // A finished write is an event once, and input still waiting is one again.
  ASSERT_FALSE(WriteFile(file, "x", 1, nullptr, &overlapped));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 100));
  // Both events are already there, so the call returns TRUE at once: EV_TXEMPTY from the write,
  // EV_RXCHAR because 0xE5 is still unread.
  ASSERT_TRUE(WaitCommEvent(file, &events, &overlapped));
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR | EV_TXEMPTY), events);
  // The previous call used up EV_TXEMPTY. EV_RXCHAR comes again for as long as input is queued, so
  // a loop on this event has to read the input to make it stop.
  ASSERT_TRUE(WaitCommEvent(file, &events, &overlapped));
  EXPECT_EQ(static_cast<DWORD>(EV_RXCHAR), events);
}

TEST_F(VirtualLineTest, SetCommMaskEndsAPendingWaitWithNoEvents) {
  ASSERT_TRUE(SetCommMask(file, EV_RXCHAR));
  // A value that is no result of the wait, so the 0 below proves that it was written.
  DWORD events = 0xABCD;
  ASSERT_FALSE(WaitCommEvent(file, &events, &overlapped));
  ASSERT_TRUE(SetCommMask(file, EV_RXCHAR | EV_RXFLAG));
  // A limit of 0 shows that the mask change itself ended the wait. Such a wait succeeds with an
  // event mask of 0, which callers must be ready for.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 0));
  EXPECT_EQ(0u, events);
}

TEST_F(VirtualLineTest, AScriptedPeerAnswersTheNthRequestInChunks) {
  // At 1 ms a byte each two-byte request takes 2 ms, so the second one ends at 4000.
  line.SetByteTime(1000);
  Bytes reply(25);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<BYTE>(i);
  ScriptedPeer meter(line);
  // The delay counts from the end of the request and the interval from chunk to chunk, so the 25
  // bytes come as 10 at 9000, 10 at 24000 and 5 at 39000.
  meter.AnswerRequest(2, {.bytes = reply, .delay = 5000, .chunk = 10, .interval = 15000});
  DWORD written = 0;
  for (int request = 1; request <= 2; ++request) {
    ASSERT_FALSE(WriteFile(file, "\x10\x40", 2, nullptr, &overlapped));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, INFINITE));
    ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &written, FALSE));
  }
  ASSERT_EQ(2u, meter.requests().size());
  EXPECT_EQ(4000u, meter.requests()[1].time);
  EXPECT_EQ(0u, line.queuedInput());  // nothing answers the first request
  clock.AdvanceTo(4000 + 5000);
  EXPECT_EQ(10u, line.queuedInput());
  clock.AdvanceTo(4000 + 5000 + 15000);
  EXPECT_EQ(20u, line.queuedInput());
  // The last chunk is still on its way at 24000. It counts as scheduled and not as queued, and
  // cbInQue leaves it out too.
  EXPECT_EQ(5u, line.scheduledInput());
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(file, nullptr, &stat));
  EXPECT_EQ(20u, stat.cbInQue);
}

// Line errors, as a UART reports them: flagged on a byte (a parity or
// framing error in it) or noted without one (an overrun), reported by
// ClearCommError once their time has come, once, whether the byte has been
// read or purged meanwhile or not.
TEST_F(VirtualLineTest, LineErrorsAreReportedOnceTheirTimeHasComeAndThenOnce) {
  line.Deliver(Bytes{0x11}, 1000);
  line.Deliver(Bytes{0x22}, 2000, CE_RXPARITY);
  line.Deliver(Bytes{0x33}, 3000, CE_FRAME);
  line.FlagLineErrors(CE_OVERRUN, 4000);
  // Each call also clears what it reports, so the order of the expectations below matters. The
  // preset value makes sure that a 0 was really written.
  const auto errorsNow = [&] {
    DWORD errors = 0xFFFFFFFF;
    COMSTAT stat{};
    EXPECT_TRUE(ClearCommError(file, &errors, &stat));
    return errors;
  };
  EXPECT_EQ(0u, errorsNow());  // nothing has arrived yet
  clock.AdvanceTo(2000);
  // The byte at 2000 has arrived but not been read: its error does not wait for the read. The
  // framing error, due at 3000, is not reported yet.
  EXPECT_EQ(CE_RXPARITY, errorsNow());
  EXPECT_EQ(0u, errorsNow()) << "reported once";
  // The framing error's byte is read before anyone asks: its error stays.
  clock.AdvanceTo(3500);
  SetTimeouts(MAXDWORD, 0, 0);
  Bytes buffer(3);
  DWORD error = ERROR_SUCCESS;
  // By 3500 all three bytes are queued, and these time-outs make the read take them without moving
  // the clock.
  EXPECT_EQ(3u, ReadAndWait(buffer, error));
  EXPECT_EQ(CE_FRAME, errorsNow());
  clock.AdvanceTo(4000);
  EXPECT_EQ(CE_OVERRUN, errorsNow());
  // A purged byte's error stays as well.
  line.Deliver(Bytes{0x44}, 5000, CE_RXPARITY);
  clock.AdvanceTo(5000);
  ASSERT_TRUE(PurgeComm(file, PURGE_RXCLEAR));
  EXPECT_EQ(CE_RXPARITY, errorsNow());
  // Bytes taken back before they arrived take their errors with them.
  line.Deliver(Bytes{0x55}, 9000, CE_FRAME);
  // The byte due at 9000 is dropped before it arrives, so its framing error does not appear even
  // after that time has passed.
  line.WithdrawAfter(6000);
  clock.AdvanceTo(10000);
  EXPECT_EQ(0u, errorsNow());
}

TEST_F(VirtualLineTest, PurgeDropsWhatHasArrivedButNotWhatIsToCome) {
  line.Deliver(Bytes{1, 2, 3}, 0);
  // Not yet arrived when the purge runs, like a reply still on the wire. A purge does not keep
  // such late bytes from turning up in a later read.
  line.Deliver(Bytes{4, 5}, 50000);
  ASSERT_TRUE(PurgeComm(file, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
  EXPECT_EQ(0u, line.queuedInput());
  EXPECT_EQ(2u, line.scheduledInput());
  const auto purges = clock.log().Of(Call::kPurgeComm);
  ASSERT_EQ(1u, purges.size());
  // The four flags are 1, 2, 4 and 8, and the log keeps them as one sum.
  EXPECT_EQ(15u, purges[0].argument);
}

// A peer takes back what it scheduled behind a moment; what arrives up to
// then still comes and is read.
TEST_F(VirtualLineTest, WithdrawnInputNeverArrives) {
  line.Deliver(Bytes{1, 2}, 10000);
  line.Deliver(Bytes{3}, 20000);
  line.Deliver(Bytes{4, 5}, 20001);
  // The limit itself is kept: the byte at 20000 stays and the two at 20001 go. Only what is
  // scheduled at this moment is affected, so the byte added below for 30000 still comes.
  line.WithdrawAfter(20000);
  line.Deliver(Bytes{6}, 30000);
  EXPECT_EQ(4u, line.scheduledInput());
  // The read asks for eight bytes and gets four, so the 50 ms total ends it, well after the last
  // byte at 30000.
  SetTimeouts(0, 0, 50);
  Bytes buffer(8);
  DWORD error = ERROR_SUCCESS;
  EXPECT_EQ(4u, ReadAndWait(buffer, error));
  EXPECT_EQ((Bytes{1, 2, 3, 6}), buffer);
}

TEST_F(VirtualLineTest, ModemLineChangesAreRecordedWithTheirTimes) {
  ASSERT_TRUE(EscapeCommFunction(file, SETRTS));
  Sleep(3);
  ASSERT_TRUE(EscapeCommFunction(file, SETRTS));  // no change, nothing recorded
  ASSERT_TRUE(EscapeCommFunction(file, CLRRTS));
  ASSERT_TRUE(EscapeCommFunction(file, SETDTR));
  // Four calls make three changes: RTS on at 0, RTS off and DTR on at 3000. The first counts
  // because RTS is off after the open.
  ASSERT_EQ(3u, line.modemChanges().size());
  EXPECT_EQ(ModemLine::kRts, line.modemChanges()[0].line);
  EXPECT_TRUE(line.modemChanges()[0].on);
  EXPECT_EQ(0u, line.modemChanges()[0].time);
  EXPECT_FALSE(line.modemChanges()[1].on);
  EXPECT_EQ(3000u, line.modemChanges()[1].time);
  EXPECT_EQ(ModemLine::kDtr, line.modemChanges()[2].line);
  EXPECT_FALSE(line.rts());
  EXPECT_TRUE(line.dtr());
  ASSERT_EQ(3u, peer.lines.size());
  // The log counts calls, not changes, so the repeated SETRTS is in it although the peer was not
  // told.
  EXPECT_EQ(4u, clock.log().Of(Call::kEscapeCommFunction).size());
  EXPECT_FALSE(EscapeCommFunction(file, 77));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(VirtualLineTest, InjectedFaultsFailTheCallOrTheCompletion) {
  // Faults on the same call are used up in the order they were injected: the first read fails as
  // it starts, the second as it completes. The skip lets one ClearCommError through, fails the
  // second and leaves the third alone.
  line.InjectFault({.call = Call::kReadFile, .error = ERROR_GEN_FAILURE});
  line.InjectFault({.call = Call::kReadFile, .error = ERROR_OPERATION_ABORTED, .atCompletion = true});
  line.InjectFault({.call = Call::kClearCommError, .error = ERROR_ACCESS_DENIED, .skip = 1});
  SetTimeouts(MAXDWORD, 0, 30);
  Bytes buffer(10);
  EXPECT_FALSE(ReadFile(file, buffer.data(), 10, nullptr, &overlapped));
  EXPECT_EQ(ERROR_GEN_FAILURE, GetLastError());

  line.Deliver(Bytes{1, 2, 3}, 4000);
  DWORD error = 0;
  EXPECT_EQ(3u, ReadAndWait(buffer, error));  // the bytes it got are still counted
  EXPECT_EQ(ERROR_OPERATION_ABORTED, error);

  COMSTAT stat{};
  EXPECT_TRUE(ClearCommError(file, nullptr, &stat));
  EXPECT_FALSE(ClearCommError(file, nullptr, &stat));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_TRUE(ClearCommError(file, nullptr, &stat));
  const auto polls = clock.log().Of(Call::kClearCommError);
  ASSERT_EQ(3u, polls.size());
  // For a failed call the record's result is the error code and not the FALSE that was returned.
  EXPECT_EQ(ERROR_ACCESS_DENIED, polls[1].result);
}

TEST_F(VirtualLineTest, TheLineOpensOnceAndThroughItsMappedName) {
  // The fixture already has COM7 open, and a line can be open only once.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                              nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  VirtualLine mapped(clock, "/virtual/line8");
  setenv("KESTROVALDE_COM8", "/virtual/line8", 1);
  HANDLE second = CreateFileA("\\\\.\\COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  // Removed before the ASSERT, which would leave the test on failure and pass the mapping on to
  // later tests.
  unsetenv("KESTROVALDE_COM8");
  ASSERT_NE(INVALID_HANDLE_VALUE, second);
  EXPECT_TRUE(mapped.isOpen());
  // Handles have to stay below 65536 because a port token has only 16 bits for each of them.
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(second), 65536u);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_FALSE(mapped.isOpen());
}

TEST(VirtualLineLifetime, ALineThatGoesAwayClosesItsHandle) {
  VirtualClock clock;
  HANDLE file = nullptr;
  {
    // The line goes out of scope while its handle is open. Its destructor closes it, so the later
    // call fails cleanly with ERROR_INVALID_HANDLE instead of reaching a dead object.
    VirtualLine line(clock, "\\\\.\\COM9");
    file = CreateFileA("\\\\.\\COM9", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
  }
  COMSTAT stat{};
  EXPECT_FALSE(ClearCommError(file, nullptr, &stat));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

}  // namespace
}  // namespace kv::posix
