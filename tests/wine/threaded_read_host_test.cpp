// A threaded host under Wine's real COM: one thread per line, each in a
// single-threaded apartment of its own, with its own object made by ProgID,
// polling its own simulated meter on its own COM port, while one more thread
// creates and releases objects and opens and closes the next COM port. The
// meters, in COM port order, come from KV_METERS; each is the simulator on a
// pseudo-terminal that Wine maps the port to.
#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/device_driver_interface.h"
#include "support/line_poller.h"
#include "support/poll_progress.h"
#include "tests/com/host/host_support.h"

namespace kv::host {
namespace {

using test::LinePoller;
using test::LinePolls;
using test::PollProgress;

constexpr std::uint32_t kPollsPerLine = 100;

// KV_METERS: the identification numbers of the meters on COM1, COM2, ...;
// the last one's port is the one the churning thread opens and closes.
std::vector<std::uint32_t> Meters() {
  std::vector<std::uint32_t> meters;
  const char* listed = std::getenv("KV_METERS");
  std::istringstream in(listed != nullptr ? listed : "");
  for (std::uint32_t identification = 0; in >> identification;) meters.push_back(identification);
  return meters;
}

// The calling thread's own apartment, as a host's line thread enters one.
class Apartment {
 public:
  Apartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~Apartment() {
    if (entered_) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

std::vector<std::string> PollLine(std::uint32_t identification, int comNumber,
                                  PollProgress& progress) {
  LinePolls polls(progress, static_cast<int>(kPollsPerLine));
  Apartment apartment;
  if (!apartment.entered()) return {"CoInitializeEx failed"};
  sim::MeterIdentity meter;
  meter.identification = identification;
  LinePoller poller(CreateDriverByProgId(), meter, comNumber);
  return poller.Run(kPollsPerLine, [&] { polls.CountOne(); });
}

// One round: an object that opens its port and closes it, one that never
// opens one; each released.
std::string ChurnOnce(int comNumber) {
  IDeviceDriver* driver = CreateDriverByProgId();
  if (driver == nullptr) return "no object";
  PortConfig config = LinePoller::LineConfig(comNumber);
  DeviceSetup setup{};
  setup.portConfig = &config;
  std::string failed;
  if (driver->OpenDevice(&setup) != 1)
    failed = std::string("OpenDevice: ") + driver->GetErrorText();
  if (driver->CloseDevice(0) != 1) failed += " CloseDevice failed";
  if (driver->Release() != 0) failed += " the object outlived its last Release";
  IDeviceDriver* bare = CreateDriverByProgId();
  if (bare == nullptr) return failed + " no second object";
  if (bare->Release() != 0) failed += " the bare object outlived its last Release";
  return failed;
}

std::vector<std::string> Churn(int comNumber, PollProgress& progress) {
  Apartment apartment;
  if (!apartment.entered()) return {"CoInitializeEx failed"};
  std::vector<std::string> failures;
  int seen = 0;
  do {
    if (std::string failed = ChurnOnce(comNumber); !failed.empty())
      failures.push_back("COM" + std::to_string(comNumber) + ": " + failed);
  } while (progress.WaitBeyond(seen));
  return failures;
}

TEST(ThreadedHostUnderWine, EveryLineInItsOwnApartmentReadsOnlyItsOwnMeter) {
  const std::vector<std::uint32_t> meters = Meters();
  ASSERT_GE(meters.size(), 2u) << "KV_METERS names the meters on COM1, COM2, ...";
  const int lines = static_cast<int>(meters.size()) - 1;
  const int churnCom = lines + 1;

  PollProgress progress(lines * static_cast<int>(kPollsPerLine));
  std::vector<std::vector<std::string>> failures(lines + 1);
  std::vector<std::thread> threads;
  for (int line = 0; line < lines; ++line)
    threads.emplace_back(
        [&, line] { failures[line] = PollLine(meters[line], line + 1, progress); });
  threads.emplace_back([&] { failures[lines] = Churn(churnCom, progress); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& thread : failures)
    for (const std::string& failure : thread) ADD_FAILURE() << failure;

  HMODULE module = LoadModule();
  ASSERT_NE(module, nullptr);
  using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
  auto canUnload =
      reinterpret_cast<CanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  FreeLibrary(module);
}

}  // namespace
}  // namespace kv::host
