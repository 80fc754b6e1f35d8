// A simulated heat meter of its own on a pseudo-terminal of its own, served
// by the simulator's LineRunner on a thread of its own. The driver reaches it
// as COM<n>: the constructor maps KESTROVALDE_COM<n> to the terminal with
// setenv, so every meter is made before the threads that use the driver
// start (setenv must not run while another thread reads the environment).
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "tools/simulator/meter_slave.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::test {

class SimulatedMeterOnPty {
 public:
  SimulatedMeterOnPty(const sim::SlaveConfig& config, int comNumber);
  // Stops the runner if it still runs and unmaps the port.
  ~SimulatedMeterOnPty();
  SimulatedMeterOnPty(const SimulatedMeterOnPty&) = delete;
  SimulatedMeterOnPty& operator=(const SimulatedMeterOnPty&) = delete;

  bool serving() const { return thread_.joinable(); }
  const std::string& error() const { return error_; }
  const sim::MeterIdentity& identity() const { return slave_.config().meter; }
  int comNumber() const { return comNumber_; }

  // Ends the runner's thread; true when it ran without a line failure. The
  // slave is looked at only after this, from the thread that stopped it.
  bool Stop();
  const sim::MeterSlave& slave() const { return slave_; }

 private:
  sim::MeterSlave slave_;
  int comNumber_;
  std::unique_ptr<sim::LineRunner> runner_;
  std::thread thread_;
  bool ranCleanly_ = false;
  std::string error_;
};

}  // namespace kv::test
