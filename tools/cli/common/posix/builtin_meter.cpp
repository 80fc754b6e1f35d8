/*
 * Runs simulated meters on a pseudo-terminal inside this process, so that a command can open
 * path() as its port. Start builds one slave for each identification number; Open then creates the
 * line runner and serves it on a separate thread until the destructor ends it.
 */
#include "tools/cli/common/builtin_meter.h"

#include <thread>

#include "tools/simulator/meter_bus.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::cli {

namespace {

class PtyMeter final : public BuiltinMeter {
 public:
  PtyMeter(std::vector<sim::SlaveConfig> meters, std::uint32_t baud)
      : bus_(std::move(meters), baud) {}
  ~PtyMeter() override {
    // Stop has to precede join, which waits for Run to return. After a failed Open runner_ is null
    // and no thread was started, hence both tests.
    if (runner_) runner_->Stop();
    if (thread_.joinable()) thread_.join();
  }

  bool Open(std::string* error) {
    runner_ = sim::LineRunner::OpenPseudoTerminal(bus_, error);
    if (!runner_) return false;
    thread_ = std::thread([this] { runner_->Run(); });
    return true;
  }
  const std::string& path() const override { return runner_->path(); }

 private:
  sim::MeterBus bus_;
  std::unique_ptr<sim::LineRunner> runner_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<BuiltinMeter> BuiltinMeter::Start(const std::vector<std::uint32_t>& identifications,
                                                  std::uint32_t baud, std::string* error) {
  std::vector<sim::SlaveConfig> meters;
  for (std::uint32_t identification : identifications) {
    sim::SlaveConfig config;
    config.meter.identification = identification;
    // Primary addresses follow the order given: the first identification gets 1, the second 2.
    config.meter.primaryAddress = static_cast<std::uint8_t>(meters.size() + 1);
    config.fdReset = sim::FdReset::kAlwaysAnswered;
    meters.push_back(config);
  }
  auto meter = std::make_unique<PtyMeter>(std::move(meters), baud);
  if (!meter->Open(error)) return nullptr;
  return meter;
}

}  // namespace kv::cli
