/*
 * Runs a simulated meter on a thread that Serve starts and Stop joins, with the outcome of the run
 * passed back through ranCleanly_ and error_.
 */
#include "support/simulated_meter_on_pty.h"

#include <cstdlib>
#include <utility>

namespace kv::test {

namespace {

std::string PortVariable(int comNumber) { return "KESTROVALDE_COM" + std::to_string(comNumber); }

}  // namespace

SimulatedMeterOnPty::SimulatedMeterOnPty(const sim::SlaveConfig& config, int comNumber)
    : slave_(config), comNumber_(comNumber) {}

SimulatedMeterOnPty::~SimulatedMeterOnPty() {
  Stop();
  if (comNumber_ != kNoComPort) unsetenv(PortVariable(comNumber_).c_str());
}

bool SimulatedMeterOnPty::Serve(sim::LineRunner::Observer observer) {
  Stop();
  runner_.reset();
  path_.clear();
  error_.clear();
  ranCleanly_ = false;
  runner_ = sim::LineRunner::OpenPseudoTerminal(slave_, &error_);
  if (!runner_) return false;
  if (observer) runner_->SetObserver(std::move(observer));
  path_ = runner_->path();
  // Overwrites the path of an earlier run, so the COM name leads to the new terminal.
  if (comNumber_ != kNoComPort) setenv(PortVariable(comNumber_).c_str(), path_.c_str(), 1);
  thread_ = std::thread([this] { ranCleanly_ = runner_->Run(); });
  return true;
}

bool SimulatedMeterOnPty::Stop() {
  // The join comes before ranCleanly_ is read, as the thread writes it last. With no thread to
  // join, the previous result is returned again, false if none ran.
  if (thread_.joinable()) {
    runner_->Stop();
    thread_.join();
    if (!ranCleanly_) error_ = runner_->error();
  }
  return ranCleanly_;
}

}  // namespace kv::test
