/*
 * Serves a simulated slave on a new pseudo-terminal from a thread of its own and keeps a tally of
 * what it answered. Start builds the meter with its first fault planned, opens the terminal and
 * launches the thread. From then on each batch of answers passes through Record, which updates the
 * tally under the mutex and moves the fault plan on after every injected fault. Other threads see
 * only the copy TakeActivity makes under the same mutex.
 */
#include "tools/cli/soak/soak_meter.h"

#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "tools/simulator/posix/line_runner.h"

namespace kv::cli {

namespace {

struct RotationStep {
  sim::FaultKind kind;
  sim::FaultScope scope;
};

std::vector<RotationStep> RotationOf(const SoakMeterSettings& settings) {
  std::vector<RotationStep> steps;
  for (sim::FaultKind kind : settings.faults) {
    // The alternate target passes both tests, so each kind gives two steps, user data first: two
    // kinds make a rotation of four. The other two targets give one step a kind.
    if (settings.target != SoakFaultTarget::kAll) steps.push_back({kind, sim::FaultScope::kUserData});
    if (settings.target != SoakFaultTarget::kData) steps.push_back({kind, sim::FaultScope::kAllAnswers});
  }
  return steps;
}

// A transaction brings one user-data answer and, ahead of it, one
// acknowledgement of the selection. Counting all answers, an odd count lands
// on an acknowledgement when counting starts at a transaction.
std::uint32_t AnswersBetweenFaults(std::uint32_t faultEvery, sim::FaultScope scope) {
  if (scope == sim::FaultScope::kUserData || faultEvery <= 1) return faultEvery;
  // For a fault every 10 transactions this gives 19: ten transactions bring 20 answers, and the
  // 19th is the acknowledgement of the tenth. An even count would land on user data instead.
  return 2 * faultEvery - 1;
}

// Decides whether a readout may later be accepted as the source of a value. After silence or
// garbage none of its records were on the line; the other kinds are counted as having carried
// them.
bool CarriesRecords(sim::FaultKind fault) {
  return fault != sim::FaultKind::kSilence && fault != sim::FaultKind::kGarbage;
}

class PtySoakMeter final : public SoakMeter {
 public:
  explicit PtySoakMeter(const SoakMeterSettings& settings)
      : slave_(SlaveConfigOf(settings)),
        rotation_(settings.faultEvery == 0 ? std::vector<RotationStep>{} : RotationOf(settings)),
        faultEvery_(settings.faultEvery) {
    // Leaves room for a quarter more readouts than expected plus 64, so that growth under the lock
    // stays rare: 10000 expected reserve 12564.
    activity_.readoutsSent.reserve(settings.expectedReadouts + settings.expectedReadouts / 4 + 64);
    PlanStep(0);
  }

  ~PtySoakMeter() override {
    // Stopping comes before joining, since the join waits for Run to return. After a failed Open
    // there is neither a runner nor a thread, and both tests skip.
    if (runner_) runner_->Stop();
    if (thread_.joinable()) thread_.join();
  }

  bool Open(std::string* error) {
    runner_ = sim::LineRunner::OpenPseudoTerminal(slave_, error);
    if (!runner_) return false;
    // The observer runs on the runner's thread, the only one that touches
    // the slave once it serves the line.
    runner_->SetObserver([this](std::span<const std::uint8_t>, const std::vector<sim::Answer>& answers) {
      Record(answers);
    });
    // Started last, once the observer is in place, so that no answer goes unrecorded.
    thread_ = std::thread([this] { runner_->Run(); });
    return true;
  }

  const std::string& path() const override { return runner_->path(); }

  void TakeActivity(SoakMeterActivity* activity) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    activity->counters = activity_.counters;
    activity->faults = activity_.faults;
    activity->readoutsSent = activity_.readoutsSent;
  }

 private:
  static sim::SlaveConfig SlaveConfigOf(const SoakMeterSettings& settings) {
    sim::SlaveConfig config;
    config.meter = settings.meter;
    config.baud = settings.baud;
    config.responseDelay = settings.responseDelay;
    return config;
  }

  void PlanStep(std::size_t step) {
    if (rotation_.empty()) return;
    // Wraps round, so the rotation repeats for as long as the run lasts.
    step_ = step % rotation_.size();
    const RotationStep& next = rotation_[step_];
    slave_.SetFaultPlan({next.kind, AnswersBetweenFaults(faultEvery_, next.scope), next.scope});
  }

  void Record(const std::vector<sim::Answer>& answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const sim::Answer& answer : answers) {
      const bool userData = answer.kind == sim::AnswerKind::kUserData;
      if (userData) {
        std::vector<bool>& sent = activity_.readoutsSent;
        // The flags are indexed by readout, and indexes skipped on the way are filled in as not
        // sent.
        if (answer.readoutIndex >= sent.size()) sent.resize(answer.readoutIndex + 1, false);
        sent[answer.readoutIndex] = CarriesRecords(answer.fault);
      }
      if (answer.fault != sim::FaultKind::kNone) {
        // The second index is 1 for a fault on user data and 0 for one on any other answer.
        ++activity_.faults[static_cast<std::size_t>(answer.fault)][userData ? 1 : 0];
        PlanStep(step_ + 1);
      }
    }
    // Copied on the runner's thread while the lock is held, so that readers never have to touch
    // the slave itself.
    activity_.counters = slave_.counters();
  }

  // Declared ahead of the runner, which was given this object, and therefore destroyed after it.
  sim::MeterSlave slave_;
  const std::vector<RotationStep> rotation_;
  const std::uint32_t faultEvery_;
  std::size_t step_ = 0;
  std::unique_ptr<sim::LineRunner> runner_;
  std::thread thread_;
  mutable std::mutex mutex_;
  SoakMeterActivity activity_;
};

}  // namespace

std::unique_ptr<SoakMeter> SoakMeter::Start(const SoakMeterSettings& settings, std::string* error) {
  auto meter = std::make_unique<PtySoakMeter>(settings);
  if (!meter->Open(error)) return nullptr;
  return meter;
}

}  // namespace kv::cli
