// The meter simulator on the far end of a virtual line: every request the port
// sends is fed to the slave, and its answers arrive paced by their byte time
// after their response delay, all on virtual time.
#pragma once

#include <chrono>
#include <vector>

#include "tools/simulator/meter_slave.h"
#include "virtual_line.h"

namespace kv::test {

class SimulatedMeterOnVirtualLine final : public posix::LinePeer {
 public:
  SimulatedMeterOnVirtualLine(posix::VirtualLine& line, sim::SlaveConfig config = {})
      : line_(line), slave_(config) {
    line_.AttachPeer(this);
  }
  ~SimulatedMeterOnVirtualLine() override { line_.AttachPeer(nullptr); }

  void OnReceive(std::span<const BYTE> bytes, posix::Micros time) override {
    ++requests_;
    for (sim::Answer& answer : slave_.OnBytes(bytes)) {
      if (answer.kind == sim::AnswerKind::kUserData) readouts_.push_back(answer);
      if (answer.bytes.empty()) continue;
      const auto delay =
          std::chrono::duration_cast<std::chrono::microseconds>(answer.responseDelay).count();
      const auto byteTime =
          std::chrono::duration_cast<std::chrono::microseconds>(answer.byteTime).count();
      line_.DeliverChunks(answer.bytes, time + static_cast<posix::Micros>(delay + byteTime), 1,
                          static_cast<posix::Micros>(byteTime));
    }
  }

  sim::MeterSlave& slave() { return slave_; }
  int requests() const { return requests_; }
  // Every RSP_UD the slave answered with, with the readings it carries.
  const std::vector<sim::Answer>& readouts() const { return readouts_; }

 private:
  posix::VirtualLine& line_;
  sim::MeterSlave slave_;
  int requests_ = 0;
  std::vector<sim::Answer> readouts_;
};

}  // namespace kv::test
