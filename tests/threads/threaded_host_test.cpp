// A host with one thread per line, through libkestrovalde.so as loaded by a
// host: every line's thread polls its own meter with its own CMBus while
// other threads open and close ports and create and release objects. What
// the threads share is the library's platform layer (its handle table, its
// open devices, its pending overlapped operations) and the module's lock
// count; the sanitizer builds (linux-tsan, linux-asan) watch them.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "support/idle_line_on_pty.h"
#include "support/line_poller.h"
#include "support/poll_progress.h"
#include "support/simulated_meter_on_pty.h"
#include "threads/loaded_module.h"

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

std::vector<std::string> PollLine(const LoadedModule& module, const SimulatedMeterOnPty& meter,
                                  PollProgress& progress) {
  LinePolls polls(progress, static_cast<int>(kPollsPerLine));
  LinePoller poller(module.CreateDriver(), meter.identity(), meter.comNumber());
  return poller.Run(kPollsPerLine, [&] { polls.CountOne(); });
}

// One round of churn: an object that opens its port and closes it again,
// and one that never opens one, each released.
std::string ChurnOnce(const LoadedModule& module, const IdleLineOnPty& line) {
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

// Churns once for every poll the lines make, so that the churn runs
// alongside the polls from the first to the last.
std::vector<std::string> Churn(const LoadedModule& module, const IdleLineOnPty& line,
                               PollProgress& progress) {
  std::vector<std::string> failures;
  int seen = 0;
  do {
    if (std::string failed = ChurnOnce(module, line); !failed.empty())
      failures.push_back("COM" + std::to_string(line.comNumber()) + ": " + failed);
  } while (progress.WaitBeyond(seen));
  return failures;
}

TEST(ThreadedHost, EveryLineReadsOnlyItsOwnMeterWhileOtherThreadsOpenAndCloseObjectsAndPorts) {
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << module.error();
  const std::size_t descriptorsBefore = OpenDescriptorCount();
  {
    // Served and mapped before any thread uses the driver.
    std::vector<std::unique_ptr<SimulatedMeterOnPty>> meters;
    for (int line = 0; line < kPollingLines; ++line) {
      meters.push_back(std::make_unique<SimulatedMeterOnPty>(MeterOfLine(line), line + 1));
      ASSERT_TRUE(meters.back()->Serve()) << meters.back()->error();
    }
    std::vector<std::unique_ptr<IdleLineOnPty>> idleLines;
    for (int churner = 0; churner < kChurningThreads; ++churner) {
      idleLines.push_back(std::make_unique<IdleLineOnPty>(kFirstIdleCom + churner));
      ASSERT_TRUE(idleLines.back()->isOpen());
    }

    PollProgress progress(kPollingLines * static_cast<int>(kPollsPerLine));
    std::vector<std::vector<std::string>> failures(kPollingLines + kChurningThreads);
    std::vector<std::thread> threads;
    for (int line = 0; line < kPollingLines; ++line)
      threads.emplace_back(
          [&, line] { failures[line] = PollLine(module, *meters[line], progress); });
    for (int churner = 0; churner < kChurningThreads; ++churner)
      threads.emplace_back([&, churner] {
        failures[kPollingLines + churner] = Churn(module, *idleLines[churner], progress);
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
