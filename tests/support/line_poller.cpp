/*
 * Takes one driver object through opening, polling and closing, and returns what went wrong as
 * text instead of asserting. While a poll reads registers by name, the driver passes its telegrams
 * to a trace callback, which keeps the latest reply for the header check. Opening has to come
 * first, because it installs that callback and fills the device address the reads use. Closing
 * gives up the object's reference, so no poll can follow it.
 */
#include "support/line_poller.h"

#include <cstring>

#include "driver/frame_trace.h"
#include "tools/simulator/meter_readout.h"

namespace kv::test {

namespace {

constexpr std::int32_t kBaudIndex115200 = 12;
constexpr std::int16_t kParityIndexNone = 2;

// RSP_UD: 68 L L 68 C A CI, then the identification number, BCD, least
// significant byte first.
constexpr std::size_t kHeaderIdentificationOffset = 7;

std::string Named(const char* group, std::size_t number) { return group + std::to_string(number); }

}  // namespace

PortConfig LinePoller::LineConfig(int comNumber) {
  PortConfig config{};
  // The port index counts from zero: COM9 is 8.
  config.comIndex = static_cast<std::int16_t>(comNumber - 1);
  config.baudIndex = kBaudIndex115200;
  config.dataBits8 = 1;
  config.twoStopBits = 0;
  config.parityIndex = kParityIndexNone;
  config.rtsMode = 0;
  config.timeout = 1000;
  return config;
}

LinePoller::LinePoller(IDeviceDriver* driver, const sim::MeterIdentity& meter, int comNumber)
    : meter_(meter), comNumber_(comNumber), config_(LineConfig(comNumber)), driver_(driver) {}

// After an explicit Close this does nothing, since driver_ is null by then.
LinePoller::~LinePoller() { Close(); }

std::string LinePoller::Open() {
  if (driver_ == nullptr) return "no object";
  IFrameTrace* trace = nullptr;
  if (driver_->QueryInterface(IID_IFrameTrace, reinterpret_cast<void**>(&trace)) != S_OK)
    return "no IFrameTrace";
  trace->SetTraceSink(&LinePoller::OnTelegram, this);
  // Gives back the reference QueryInterface added; otherwise the final Release in Close could not
  // reach zero.
  trace->Release();
  if (driver_->ParseDeviceAddress(std::to_string(meter_.identification).c_str(), &device_) != 1)
    return "device address refused";
  DeviceSetup setup{};
  setup.portConfig = &config_;
  if (driver_->OpenDevice(&setup) != 1)
    return "COM" + std::to_string(comNumber_) + " not opened: " + driver_->GetErrorText();
  return "";
}

void LinePoller::OnTelegram(void* context, const char* label, const std::uint8_t* bytes,
                            std::int32_t count) {
  if (std::strcmp(label, "Read Receive") != 0) return;
  auto* self = static_cast<LinePoller*>(context);
  // Copies the bytes, so the header can be checked after the callback has returned.
  self->lastReply_.assign(bytes, bytes + count);
}

std::vector<std::string> LinePoller::CheckReplyHeader() const {
  const std::uint32_t bcd = sim::DecimalToBcd(meter_.identification);
  // At least 11 bytes are needed: 7 before the identification and its 4. An empty lastReply_ ends
  // here too.
  if (lastReply_.size() < kHeaderIdentificationOffset + 4) return {"no reply telegram traced"};
  for (std::size_t i = 0; i < 4; ++i) {
    // A bcd of 0x12345678 must appear as 78 56 34 12 at offsets 7 to 10.
    if (lastReply_[kHeaderIdentificationOffset + i] != static_cast<std::uint8_t>(bcd >> (8 * i)))
      return {"the reply's header names another meter"};
  }
  return {};
}

std::vector<std::string> LinePoller::Poll(std::uint32_t index) {
  const sim::ExpectedReadings expected = sim::BuildReadout(meter_, index).readings;
  std::vector<std::string> wrong;
  // Without this, a cycle that got no reply would pass the header check on the previous cycle's
  // telegram.
  lastReply_.clear();
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    const sim::RegisterReading& e = expected.registers[n];
    RegisterAddress address{};
    address.dataType = static_cast<std::int16_t>(e.isFloat ? kTypeFloat : kTypeInt32);
    RegisterValue value{};
    const std::string name = Named("PARA", n);
    if (driver_->ParseRegisterAddress(name.c_str(), &address) != 1 ||
        driver_->ReadRegister(&device_, &address, &value) != 1) {
      // A failed read is noted and the loop goes on, so one bad register doesn't hide the others.
      wrong.push_back(name + ": " + driver_->GetErrorText());
    } else if (e.isFloat ? value.floatValue != e.floatValue : value.int32Value != e.intValue) {
      wrong.push_back(name + ": another value");
    }
    // The first read was the transaction: its reply is the one to check.
    if (n == 0)
      for (std::string& header : CheckReplyHeader()) wrong.push_back(std::move(header));
  }
  for (std::size_t n = 0; n < sim::kDateCount; ++n) {
    RegisterAddress address{};
    address.dataType = kTypeText;
    RegisterValue value{};
    const std::string name = Named("Time", n);
    if (driver_->ParseRegisterAddress(name.c_str(), &address) != 1 ||
        driver_->ReadRegister(&device_, &address, &value) != 1) {
      wrong.push_back(name + ": " + driver_->GetErrorText());
    } else if (expected.dates[n] != value.text) {
      wrong.push_back(name + ": another text");
    }
  }
  return wrong;
}

std::string LinePoller::Close() {
  if (driver_ == nullptr) return "";
  std::string failed;
  if (driver_->CloseDevice(0) != 1) failed = "CloseDevice failed";
  // Release returns the references left, so anything but zero means another holder remains. It
  // runs even when CloseDevice failed.
  if (driver_->Release() != 0) failed += " the object outlived its last Release";
  driver_ = nullptr;
  return failed;
}

std::vector<std::string> LinePoller::Run(std::uint32_t cycles,
                                         const std::function<void()>& afterCycle) {
  const std::string line = "COM" + std::to_string(comNumber_);
  // A failed Open yields a single entry, and afterCycle is never called.
  if (std::string failed = Open(); !failed.empty()) return {line + ": " + failed};
  std::vector<std::string> failures;
  for (std::uint32_t cycle = 0; cycle < cycles; ++cycle) {
    const std::vector<std::string> wrong = Poll(cycle);
    // Only the first difference is quoted, with the total, as in "COM3 cycle 4: PARA0: another
    // value (2 registers wrong)".
    if (!wrong.empty())
      failures.push_back(line + " cycle " + std::to_string(cycle) + ": " + wrong.front() + " (" +
                         std::to_string(wrong.size()) + " registers wrong)");
    // Called after cycles with differences too, so once Open succeeds the caller gets one call per
    // cycle.
    afterCycle();
  }
  if (std::string failed = Close(); !failed.empty()) failures.push_back(line + ": " + failed);
  return failures;
}

}  // namespace kv::test
