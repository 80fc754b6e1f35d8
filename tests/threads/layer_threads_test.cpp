// The POSIX layer called from many threads at once, each on handles of its
// own: as with KERNEL32, the calls neither corrupt each other nor wait for
// each other's waits, and the last error is each thread's own.
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "handle_table.h"
#include "win32_api.h"

namespace kv::posix {
namespace {

// One thread's events: every call answers for the thread's own event only.
int EventRounds(int rounds) {
  int wrong = 0;
  for (int round = 0; round < rounds; ++round) {
    const BOOL manualReset = round % 2;
    HANDLE event = CreateEventA(nullptr, manualReset, FALSE, nullptr);
    if (event == nullptr) {
      ++wrong;
      continue;
    }
    if (WaitForSingleObject(event, 0) != WAIT_TIMEOUT) ++wrong;
    if (!SetEvent(event) || WaitForSingleObject(event, 0) != WAIT_OBJECT_0) ++wrong;
    // An auto-reset event was consumed by the wait; a manual-reset one stays set.
    if (WaitForSingleObject(event, 0) != (manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT)) ++wrong;
    if (!ResetEvent(event) || WaitForSingleObject(event, 0) != WAIT_TIMEOUT) ++wrong;
    if (!CloseHandle(event) || SetEvent(event)) ++wrong;
  }
  return wrong;
}

TEST(LayerThreads, EachThreadsEventsAnswerForThemselvesWhileOthersComeAndGo) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  const std::size_t handlesBefore = HandleCount();
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { wrong[t] = EventRounds(kRounds); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  EXPECT_EQ(HandleCount(), handlesBefore);
}

TEST(LayerThreads, TheLastErrorIsEachThreadsOwn) {
  constexpr int kThreads = 4;
  std::barrier allSet(kThreads);
  std::vector<DWORD> seen(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SetLastError(static_cast<DWORD>(100 + t));
      allSet.arrive_and_wait();  // every thread has set its own by now
      seen[t] = GetLastError();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], static_cast<DWORD>(100 + t));
}

// A pseudo-terminal whose master side the test holds; the layer opens the
// slave side by its path.
struct TerminalPair {
  TerminalPair() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    close(slave);
    path = name;
  }
  ~TerminalPair() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string path;
};

HANDLE OpenTerminal(const std::string& path, DWORD flags) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

// Reads wait for their whole length, with no time limit.
bool WaitForWholeReads(HANDLE file) {
  COMMTIMEOUTS timeouts{};
  return SetCommTimeouts(file, &timeouts) != FALSE;
}

// A read that waits without a limit for bytes only the test sends; the
// thread says so just before it waits.
DWORD ReadWhenTheTestWrites(const std::string& path, std::atomic<bool>& waiting,
                            std::string& received) {
  HANDLE file = OpenTerminal(path, FILE_FLAG_OVERLAPPED);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buffer[4] = {};
  DWORD result = ERROR_GEN_FAILURE;
  if (file != INVALID_HANDLE_VALUE && WaitForWholeReads(file) &&
      !ReadFile(file, buffer, sizeof buffer, nullptr, &overlapped) &&
      GetLastError() == ERROR_IO_PENDING) {
    waiting = true;
    waiting.notify_all();
    DWORD count = 0;
    if (WaitForSingleObject(overlapped.hEvent, INFINITE) == WAIT_OBJECT_0 &&
        GetOverlappedResult(file, &overlapped, &count, FALSE)) {
      received.assign(buffer, count);
      result = ERROR_SUCCESS;
    }
  }
  waiting = true;  // also when it failed: the test must not wait for it
  waiting.notify_all();
  CloseHandle(overlapped.hEvent);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return result;
}

// The whole life of another port: open, write, read an answer, close.
std::string EchoOnAnotherLine(const TerminalPair& line) {
  HANDLE file = OpenTerminal(line.path, 0);
  if (file == INVALID_HANDLE_VALUE) return "not opened";
  std::string failed;
  DWORD count = 0;
  char sent[3] = {'a', 'b', 'c'};
  char heard[3] = {};
  if (!WriteFile(file, sent, sizeof sent, &count, nullptr) || count != sizeof sent)
    failed = "not written";
  else if (read(line.master, heard, sizeof heard) != sizeof heard)
    failed = "not heard";
  else if (write(line.master, "xyz", 3) != 3 || !WaitForWholeReads(file))
    failed = "no answer sent";
  char answer[3] = {};
  if (failed.empty() && (!ReadFile(file, answer, sizeof answer, &count, nullptr) || count != 3 ||
                         std::string(answer, 3) != "xyz"))
    failed = "answer not read";
  if (!CloseHandle(file)) failed += " not closed";
  return failed;
}

TEST(LayerThreads, AThreadWaitingOnItsLineHoldsUpNoOtherThreadsLine) {
  TerminalPair waitingLine;
  TerminalPair otherLine;
  ASSERT_FALSE(waitingLine.path.empty());
  ASSERT_FALSE(otherLine.path.empty());
  std::atomic<bool> waiting{false};
  std::string received;
  DWORD waitResult = ERROR_GEN_FAILURE;
  std::thread waiter(
      [&] { waitResult = ReadWhenTheTestWrites(waitingLine.path, waiting, received); });
  waiting.wait(false);

  // Only ends if the waiting thread holds no lock of the layer.
  std::string otherFailed = "not run";
  std::thread other([&] { otherFailed = EchoOnAnotherLine(otherLine); });
  other.join();
  EXPECT_EQ(otherFailed, "");

  ASSERT_EQ(write(waitingLine.master, "done", 4), 4);
  waiter.join();
  EXPECT_EQ(waitResult, ERROR_SUCCESS);
  EXPECT_EQ(received, "done");
}

}  // namespace
}  // namespace kv::posix
