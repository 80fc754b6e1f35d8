// The simulator's heat meter (sim::MeterSlave) served by its LineRunner on a
// pseudo-terminal of its own, from a thread of its own: a real terminal that
// a test, or the driver, talks to as it would to a meter. Serve() opens the
// terminal and starts the thread, Stop() ends both; from one to the other
// the slave belongs to the serving thread, so a test prepares it before and
// looks at it after.
//
// With a COM number, the driver reaches the terminal as COM<n>: Serve() maps
// KESTROVALDE_COM<n> to it with setenv, so every meter is served before the
// threads that use the driver start (setenv must not run while another thread
// reads the environment).
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "tools/simulator/meter_slave.h"
#include "tools/simulator/posix/line_runner.h"

namespace kv::test {

class SimulatedMeterOnPty {
 public:
  static constexpr int kNoComPort = 0;

  explicit SimulatedMeterOnPty(const sim::SlaveConfig& config, int comNumber = kNoComPort);
  // Stops serving and unmaps the port.
  ~SimulatedMeterOnPty();
  SimulatedMeterOnPty(const SimulatedMeterOnPty&) = delete;
  SimulatedMeterOnPty& operator=(const SimulatedMeterOnPty&) = delete;

  // Serves the meter on a new pseudo-terminal (after stopping a run that
  // still goes on); `observer`, if given, is called on the serving thread.
  // False, with error() telling why, when no terminal could be opened.
  bool Serve(sim::LineRunner::Observer observer = {});
  // Ends the serving thread; true when the last run ended without a line
  // failure (error() tells the failure).
  bool Stop();

  bool serving() const { return thread_.joinable(); }
  // Where a master connects: the terminal's slave side, once served.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  int comNumber() const { return comNumber_; }
  const sim::MeterIdentity& identity() const { return slave_.config().meter; }
  sim::MeterSlave& slave() { return slave_; }
  const sim::MeterSlave& slave() const { return slave_; }

 private:
  sim::MeterSlave slave_;
  int comNumber_;
  std::unique_ptr<sim::LineRunner> runner_;
  std::thread thread_;
  bool ranCleanly_ = false;
  std::string path_;
  std::string error_;
};

}  // namespace kv::test
