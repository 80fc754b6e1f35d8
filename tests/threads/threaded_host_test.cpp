// A host with one thread per line, through libkestrovalde.so as loaded by a
// host: every line's thread polls its own meter with its own CMBus while
// other threads open and close ports and create and release objects. What
// the threads share is the library's platform layer (its handle table, its
// open devices, its pending overlapped operations) and the module's lock
// count; the sanitizer builds (linux-tsan, linux-asan) watch them.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "threads/idle_line.h"
#include "threads/line_poller.h"
#include "threads/loaded_module.h"
#include "threads/served_meter.h"

namespace kv::test {
namespace {

constexpr int kPollingLines = 8;
constexpr std::uint32_t kPollsPerLine = 100;
constexpr int kChurningThreads = 2;
constexpr int kFirstIdleCom = 20;

// Meters differ in their identification only: their readouts' other values
// follow the readout's index. So every meter gets a number of its own whose
// last six digits (the identification register) differ too.
sim::SlaveConfig MeterOfLine(int line) {
  sim::SlaveConfig config;
  config.meter.identification = 31000000 + 1111 * static_cast<std::uint32_t>(line + 1);
  config.baud = 115200;
  config.responseDelay = std::chrono::milliseconds(2);
  return config;
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Counts a line's cycles for the churning threads, and on leaving counts the
// cycles a failed line never made, so that the churn always ends.
class PollCounter {
 public:
  explicit PollCounter(std::atomic<int>& done) : done_(done) {}
  ~PollCounter() { Add(static_cast<int>(kPollsPerLine) - counted_); }
  void CountOne() { Add(1); }

 private:
  void Add(int polls) {
    counted_ += polls;
    done_.fetch_add(polls);
    done_.notify_all();
  }
  std::atomic<int>& done_;
  int counted_ = 0;
};

// Polls its meter kPollsPerLine times; what went wrong, at most one entry
// per cycle.
std::vector<std::string> PollLine(const LoadedModule& module, const ServedMeter& meter,
                                  std::atomic<int>& pollsDone) {
  PollCounter counter(pollsDone);
  std::vector<std::string> failures;
  const std::string line = "COM" + std::to_string(meter.comNumber());
  LinePoller poller(module, meter.identity(), meter.comNumber());
  if (std::string failed = poller.Open(); !failed.empty()) return {line + ": " + failed};
  for (std::uint32_t cycle = 0; cycle < kPollsPerLine; ++cycle) {
    const std::vector<std::string> wrong = poller.Poll(cycle);
    if (!wrong.empty())
      failures.push_back(line + " cycle " + std::to_string(cycle) + ": " + wrong.front() + " (" +
                         std::to_string(wrong.size()) + " registers wrong)");
    counter.CountOne();
  }
  if (std::string failed = poller.Close(); !failed.empty())
    failures.push_back(line + ": " + failed);
  return failures;
}

// One round of churn: an object that opens its port and closes it again,
// and one that never opens one, each released.
std::string ChurnOnce(const LoadedModule& module, const IdleLine& line) {
  IDeviceDriver* driver = module.CreateDriver();
  if (driver == nullptr) return "no object";
  PortConfig config = LinePoller::LineConfig(line.comNumber());
  DeviceSetup setup{};
  setup.portConfig = &config;
  std::string failed;
  if (driver->OpenDevice(&setup) != 1)
    failed = std::string("OpenDevice: ") + driver->GetErrorText();
  if (failed.empty() && setup.portToken == 0) failed = "no port token";
  if (driver->CloseDevice(0) != 1) failed += " CloseDevice failed";
  if (driver->Release() != 0) failed += " the object outlived its last Release";

  IDeviceDriver* bare = module.CreateDriver();
  if (bare == nullptr) return failed + " no second object";
  IUnknown* automation = nullptr;
  if (bare->QueryInterface(IID_IMBus, reinterpret_cast<void**>(&automation)) != S_OK)
    failed += " no IMBus";
  else
    automation->Release();
  if (bare->Release() != 0) failed += " the bare object outlived its last Release";
  return failed;
}

// Churns once for every poll the lines complete, so that the churn runs
// alongside the polls from the first to the last.
std::vector<std::string> Churn(const LoadedModule& module, const IdleLine& line,
                               const std::atomic<int>& pollsDone, int totalPolls) {
  std::vector<std::string> failures;
  for (int seen = 0; seen < totalPolls;) {
    if (std::string failed = ChurnOnce(module, line); !failed.empty())
      failures.push_back("COM" + std::to_string(line.comNumber()) + ": " + failed);
    const int now = pollsDone.load();
    if (now == seen) pollsDone.wait(seen);
    seen = pollsDone.load();
  }
  return failures;
}

TEST(ThreadedHost, EveryLineReadsOnlyItsOwnMeterWhileOtherThreadsOpenAndCloseObjectsAndPorts) {
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << module.error();
  const std::size_t descriptorsBefore = OpenDescriptorCount();
  {
    // Served and mapped before any thread uses the driver.
    std::vector<std::unique_ptr<ServedMeter>> meters;
    for (int line = 0; line < kPollingLines; ++line) {
      meters.push_back(std::make_unique<ServedMeter>(MeterOfLine(line), line + 1));
      ASSERT_TRUE(meters.back()->serving()) << meters.back()->error();
    }
    std::vector<std::unique_ptr<IdleLine>> idleLines;
    for (int churner = 0; churner < kChurningThreads; ++churner) {
      idleLines.push_back(std::make_unique<IdleLine>(kFirstIdleCom + churner));
      ASSERT_TRUE(idleLines.back()->isOpen());
    }

    std::atomic<int> pollsDone{0};
    const int totalPolls = kPollingLines * static_cast<int>(kPollsPerLine);
    std::vector<std::vector<std::string>> failures(kPollingLines + kChurningThreads);
    std::vector<std::thread> threads;
    for (int line = 0; line < kPollingLines; ++line)
      threads.emplace_back(
          [&, line] { failures[line] = PollLine(module, *meters[line], pollsDone); });
    for (int churner = 0; churner < kChurningThreads; ++churner)
      threads.emplace_back([&, churner] {
        failures[kPollingLines + churner] =
            Churn(module, *idleLines[churner], pollsDone, totalPolls);
      });
    for (std::thread& thread : threads) thread.join();

    for (const auto& thread : failures)
      for (const std::string& failure : thread) ADD_FAILURE() << failure;
    // Each meter was asked for data once per cycle, by its own line alone.
    for (const auto& meter : meters) {
      ASSERT_TRUE(meter->Stop()) << meter->error();
      EXPECT_EQ(meter->slave().counters().readouts, kPollsPerLine)
          << "the meter of COM" << meter->comNumber();
    }
  }
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  // Every port, event and terminal is closed again.
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

// COM lets any thread AddRef and Release an interface; the count of one
// object is changed from many threads at once and must come out exact.
TEST(ThreadedHost, OneObjectsReferenceCountStaysExactUnderManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << module.error();
  IDeviceDriver* driver = module.CreateDriver();
  ASSERT_NE(driver, nullptr);
  std::vector<int> refused(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        driver->AddRef();
        IUnknown* automation = nullptr;
        if (driver->QueryInterface(IID_IMBus, reinterpret_cast<void**>(&automation)) == S_OK)
          automation->Release();
        else
          ++refused[t];
        driver->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused, std::vector<int>(kThreads, 0));
  EXPECT_EQ(driver->AddRef(), 2u);
  EXPECT_EQ(driver->Release(), 1u);
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(driver->Release(), 0u);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace kv::test
