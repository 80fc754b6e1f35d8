#include "support/simulated_meter_on_pty.h"

#include <cstdlib>

namespace kv::test {

namespace {

std::string PortVariable(int comNumber) { return "KESTROVALDE_COM" + std::to_string(comNumber); }

}  // namespace

SimulatedMeterOnPty::SimulatedMeterOnPty(const sim::SlaveConfig& config, int comNumber)
    : slave_(config), comNumber_(comNumber) {
  runner_ = sim::LineRunner::OpenPseudoTerminal(slave_, &error_);
  if (!runner_) return;
  setenv(PortVariable(comNumber_).c_str(), runner_->path().c_str(), 1);
  thread_ = std::thread([this] { ranCleanly_ = runner_->Run(); });
}

SimulatedMeterOnPty::~SimulatedMeterOnPty() {
  Stop();
  unsetenv(PortVariable(comNumber_).c_str());
}

bool SimulatedMeterOnPty::Stop() {
  if (thread_.joinable()) {
    runner_->Stop();
    thread_.join();
    if (!ranCleanly_) error_ = runner_->error();
  }
  return ranCleanly_;
}

}  // namespace kv::test
