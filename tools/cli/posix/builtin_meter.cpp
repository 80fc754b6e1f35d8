/*
 * Runs a simulated meter on a pseudo terminal, served by a background thread for as long as the
 * returned object lives.
 */
#include "tools/cli/builtin_meter.h"

#include <thread>

#include "tools/simulator/meter_slave.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::cli {

namespace {

class PtyMeter final : public BuiltinMeter {
 public:
  explicit PtyMeter(sim::SlaveConfig config) : slave_(config) {}
  // Stop comes before join, which waits for Run to return. Both checks matter after a failed Open,
  // when neither runner nor thread exists.
  ~PtyMeter() override {
    if (runner_) runner_->Stop();
    if (thread_.joinable()) thread_.join();
  }

  bool Open(std::string* error) {
    runner_ = sim::LineRunner::OpenPseudoTerminal(slave_, error);
    if (!runner_) return false;
    // The thread keeps this object's address, so the object must not move while it runs.
    thread_ = std::thread([this] { runner_->Run(); });
    return true;
  }
  // Valid only after Open has succeeded, since it dereferences the runner.
  const std::string& path() const override { return runner_->path(); }

 private:
  sim::MeterSlave slave_;
  std::unique_ptr<sim::LineRunner> runner_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<BuiltinMeter> BuiltinMeter::Start(std::uint32_t address, std::uint32_t baud,
                                                  std::string* error) {
  sim::SlaveConfig config;
  config.meter.identification = address;
  config.baud = baud;
  auto meter = std::make_unique<PtyMeter>(config);
  if (!meter->Open(error)) return nullptr;
  return meter;
}

}  // namespace kv::cli
