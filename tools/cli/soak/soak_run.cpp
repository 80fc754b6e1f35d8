/*
 * Runs the soak in nested steps, each holding a resource for the next: Go measures the process,
 * WithMeter starts the simulated meter, WithLibrary loads the driver and opens the port, and Poll
 * repeats the register sweep until enough readouts are counted or time is up. After each sweep
 * Poll copies the meter's record, and Check compares every read with it. The results collect in
 * one report shared by all steps. Resources are released as the steps return, so the last
 * measurement is taken after everything is closed.
 */
#include "tools/cli/soak/soak_run.h"

#include <algorithm>
#include <array>
#include <optional>

#include "tools/cli/common/driver_library.h"
#include "tools/cli/common/opened_device.h"
#include "tools/cli/common/port_name.h"
#include "tools/cli/soak/readout_matcher.h"
#include "tools/records/register_catalog.h"
#include "tools/cli/soak/register_sweep.h"

namespace kv::cli {

namespace {

using Clock = std::chrono::steady_clock;
using FaultCounts = std::array<std::array<std::uint64_t, 2>, kFaultKindCount>;

constexpr std::uint64_t kProgressEvery = 500;
constexpr std::size_t kWrongValueSamples = 20;
constexpr std::int16_t kUnitGroup = 1;  // the driver's second register group
constexpr std::int16_t kParaGroup = 0;

// A tenth of the run, kept between 1 and 100: 5 transactions give 1, 500 give 50, 10000 give 100.
std::uint64_t WarmUpTransactions(std::uint64_t transactions) {
  return std::clamp<std::uint64_t>(transactions / 10, 1, 100);
}

// The meter's counters only accumulate, so subtracting two copies gives the faults in between. The
// values are unsigned; swapping the arguments would wrap around.
FaultCounts Difference(const FaultCounts& later, const FaultCounts& earlier) {
  FaultCounts difference{};
  for (std::size_t kind = 0; kind < kFaultKindCount; ++kind) {
    for (std::size_t answer = 0; answer < 2; ++answer) {
      difference[kind][answer] = later[kind][answer] - earlier[kind][answer];
    }
  }
  return difference;
}

// "late on data, silence on acknowledgement", or "no fault".
std::string FaultsText(const FaultCounts& a, const FaultCounts& b) {
  std::string text;
  for (sim::FaultKind kind : sim::kAllFaultKinds) {
    const auto k = static_cast<std::size_t>(kind);
    for (std::size_t answer = 0; answer < 2; ++answer) {
      // Only whether a fault occurred matters, not how often. With the fixed order of the loops,
      // the same mix of faults yields the same text, which lets Check use it as a map key.
      if (a[k][answer] + b[k][answer] == 0) continue;
      if (!text.empty()) text += ", ";
      text += std::string(sim::FaultName(kind)) + (answer == 0 ? " on acknowledgement" : " on data");
    }
  }
  return text.empty() ? "no fault" : text;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Good for one run: Go moves the report out at its end.
class Run {
 public:
  explicit Run(const SoakSettings& settings) : settings_(settings) {}

  SoakOutcome Go() {
    report_.transactionsAsked = settings_.transactions;
    report_.warmUpTransactions = WarmUpTransactions(settings_.transactions);
    report_.beforeOpen = MeasureProcessResources();
    {
      SoakOutcome outcome = WithMeter();
      // An empty error is the sign of success here, so every failure must carry a text. The
      // outcome returned then holds no report.
      if (!outcome.error.empty()) return outcome;
    }
    report_.afterClose = MeasureProcessResources();
    return SoakOutcome{std::move(report_), 0, {}};
  }

 private:
  SoakOutcome Failure(int status, const std::string& error) { return SoakOutcome{{}, status, error}; }

  SoakOutcome WithMeter() {
    SoakMeterSettings meterSettings;
    // The same number is given to the register sweep as its address, so the driver asks for the
    // meter that is being simulated.
    meterSettings.meter.identification = settings_.address;
    meterSettings.baud = settings_.baud;
    meterSettings.responseDelay = settings_.responseDelay;
    meterSettings.faults = settings_.faults;
    meterSettings.faultEvery = settings_.faultEvery;
    meterSettings.target = settings_.target;
    meterSettings.expectedReadouts = settings_.transactions;
    std::string error;
    std::unique_ptr<SoakMeter> meter = SoakMeter::Start(meterSettings, &error);
    if (!meter) return Failure(2, error);
    const auto comIndex = ComIndexForPort(meter->path(), &error);
    if (!comIndex) return Failure(2, error);
    // Built from the identity the meter serves, so that expected and transmitted values have the
    // same source.
    ReadoutMatcher matcher(meterSettings.meter);
    return WithLibrary(*meter, *comIndex, matcher);
  }

  SoakOutcome WithLibrary(SoakMeter& meter, std::int16_t comIndex, ReadoutMatcher& matcher) {
    std::string error;
    // Declared before the driver, the sweep and the device because locals are destroyed in reverse
    // order: the driver object must be gone before its library is.
    auto library = DriverLibrary::Load(settings_.library, &error);
    if (!library) return Failure(1, error);
    HRESULT hr = S_OK;
    DriverPointer driver = library->CreateDriver(&hr);
    if (!driver) {
      return Failure(1, "no driver object from " + library->path() + ": " + HresultText(hr));
    }
    RegisterSweep sweep;
    // Needs the driver while it is still owned here; opening the device below takes it over.
    if (!sweep.Prepare(driver.get(), std::to_string(settings_.address), &error)) {
      return Failure(2, error);
    }
    PortConfig config{};
    config.comIndex = comIndex;
    // Must name the same speed as the baud value given to the meter, since the two are separate
    // settings.
    config.baudIndex = settings_.baudIndex;
    config.dataBits8 = 1;
    config.parityIndex = 1;  // even, the M-Bus format
    config.timeout = settings_.timeoutMs;
    std::optional<OpenedDevice> device = OpenedDevice::Open(std::move(driver), config, 0, &error);
    if (!device) return Failure(1, "cannot open " + meter.path() + ": " + error);
    Poll(meter, *device->driver(), sweep, matcher);
    return {};
  }

  void Poll(SoakMeter& meter, IDeviceDriver& driver, RegisterSweep& sweep, ReadoutMatcher& matcher) {
    SoakMeterActivity activity;
    // A quarter more than asked, plus 64: 12564 flags for 10000 transactions. Up to that many,
    // copying the record does not reallocate while memory is being measured.
    activity.readoutsSent.reserve(settings_.transactions + settings_.transactions / 4 + 64);
    meter.TakeActivity(&activity);
    FaultCounts previousPollFaults{};
    std::uint64_t nextProgress = kProgressEvery;
    report_.start = MeasureProcessResources();
    const Clock::time_point start = Clock::now();

    // Both limits are tested between sweeps only, so the last sweep is finished and may carry the
    // count past the number asked.
    while (activity.counters.readouts < settings_.transactions) {
      if (settings_.timeLimitSeconds > 0 && SecondsSince(start) >= settings_.timeLimitSeconds) break;
      // Also the index of the first readout this sweep can cause, which Check uses to tell old
      // values from new ones.
      const std::size_t readoutsBefore = activity.readoutsSent.size();
      const FaultCounts faultsBefore = activity.faults;
      sweep.Run(&driver);
      // Must follow the sweep and precede the checks, or the values just read would be compared
      // with a record lacking their readouts.
      meter.TakeActivity(&activity);
      ++report_.polls;
      const FaultCounts pollFaults = Difference(activity.faults, faultsBefore);
      for (const RegisterRead& read : sweep.reads()) {
        Check(read, activity, readoutsBefore, matcher, pollFaults, previousPollFaults);
      }
      previousPollFaults = pollFaults;

      const std::uint64_t done = activity.counters.readouts;
      // Taken once, after the first sweep that reaches the warm-up count.
      if (!report_.afterWarmUp && done >= report_.warmUpTransactions) {
        report_.afterWarmUp = MeasureProcessResources();
      }
      if (settings_.progress != nullptr && done >= nextProgress) {
        *settings_.progress << "soak: " << done << "/" << settings_.transactions
                            << " transactions, " << activity.counters.faultsInjected
                            << " faults, " << report_.failedReads << " failed reads, "
                            << report_.wrongValues << " wrong values, "
                            << static_cast<long>(SecondsSince(start)) << " s" << std::endl;
        while (nextProgress <= done) nextProgress += kProgressEvery;
      }
    }

    // Measured while the port is still open, like the start figure, so the two are comparable.
    report_.end = MeasureProcessResources();
    report_.seconds = SecondsSince(start);
    report_.completed = activity.counters.readouts >= settings_.transactions;
    report_.meter = activity.counters;
    report_.faults = activity.faults;
  }

  void Check(const RegisterRead& read, const SoakMeterActivity& activity, std::size_t readoutsBefore,
             ReadoutMatcher& matcher, const FaultCounts& pollFaults,
             const FaultCounts& previousPollFaults) {
    // Every read ends up as either failed or delivered, so those two counts add up to this one.
    ++report_.registerReads;
    if (!read.delivered) {
      ++report_.failedReads;
      ++report_.failureMessages[read.error];
      return;
    }
    ++report_.delivered;
    const std::int16_t group = read.address.groupIndex;
    const auto n = static_cast<std::size_t>(read.address.number);
    const auto match = matcher.Match(read, activity.readoutsSent);
    // Set even when the value matches no readout. From then on, a unit factor of 0 for the same
    // register number is no longer excused below.
    if (group == kParaGroup) valueDelivered_[n] = true;
    if (match) {
      // With 40 readouts before the sweep, indices 0 to 39 are earlier ones and 40 is the first of
      // this sweep.
      if (*match < readoutsBefore) ++report_.valuesFromEarlierReadouts;
      return;
    }
    // A unit factor stays 0 until its register's record has been decoded.
    if (group == kUnitGroup && read.value.int16Value == 0 && !valueDelivered_[n]) return;

    ++report_.wrongValues;
    const std::string faults = FaultsText(pollFaults, previousPollFaults);
    ++report_.wrongValuesByRecentFaults[faults];
    if (report_.wrongValueSamples.size() < kWrongValueSamples) {
      WrongValue wrong;
      wrong.poll = report_.polls;
      wrong.registerName = read.name;
      wrong.delivered = DeliveredText(read);
      // If nothing was sent yet, the readout number stays 0 and the expected text empty.
      if (!activity.readoutsSent.empty()) {
        wrong.newestReadout = static_cast<std::uint32_t>(activity.readoutsSent.size() - 1);
        wrong.newestExpected = matcher.ExpectedText(read, wrong.newestReadout);
      }
      wrong.recentFaults = faults;
      report_.wrongValueSamples.push_back(std::move(wrong));
    }
  }

  // A reference, so the settings must outlive the run.
  const SoakSettings& settings_;
  SoakReport report_;
  std::array<bool, records::kParaRegisterCount> valueDelivered_{};
};

}  // namespace

SoakOutcome RunSoak(const SoakSettings& settings) { return Run(settings).Go(); }

}  // namespace kv::cli
