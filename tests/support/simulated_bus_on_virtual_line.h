// A line of simulated meters (sim::MeterBus) on the far end of a virtual
// line: every request the port sends goes to every meter, and what the bus
// line makes of their answers arrives byte by byte as it is received, all
// on virtual time. A byte the bus line's receiver read with a parity or
// framing error arrives flagged so, as a UART reports it (ClearCommError).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tools/simulator/meter_bus.h"
#include "virtual_line.h"

namespace kv::test {

class SimulatedBusOnVirtualLine final : public posix::LinePeer {
 public:
  SimulatedBusOnVirtualLine(posix::VirtualLine& line, std::vector<sim::SlaveConfig> meters,
                            std::uint32_t baud = 2400)
      : line_(line), bus_(std::move(meters), baud) {
    line_.AttachPeer(this);
  }
  ~SimulatedBusOnVirtualLine() override { line_.AttachPeer(nullptr); }

  // The bytes still to come were scheduled on the line when the last
  // request ended. An answer to this request that runs into them changes
  // them: they are taken back and scheduled again as the bus line now reads.
  void OnReceive(std::span<const BYTE> bytes, posix::Micros time) override {
    ++requests_;
    const sim::LineTime end = std::chrono::microseconds(time);
    for (sim::Answer& answer : bus_.OnBytes(bytes, end)) {
      if (answer.kind == sim::AnswerKind::kUserData) readouts_.push_back(std::move(answer));
    }
    // What arrived by now and was not on the line before (an echo of the
    // request, which runs beside it) arrives now.
    const std::vector<sim::ReceivedByte> arrived = bus_.line().Receive(end);
    const auto alreadyDelivered = static_cast<std::size_t>(std::count_if(
        scheduled_.begin(), scheduled_.end(),
        [end](const sim::ReceivedByte& r) { return r.arrival <= end; }));
    for (std::size_t i = alreadyDelivered; i < arrived.size(); ++i) Deliver(arrived[i]);
    std::erase_if(scheduled_, [end](const sim::ReceivedByte& r) { return r.arrival <= end; });
    const std::vector<sim::ReceivedByte> pending = bus_.line().Pending();
    const bool extends = pending.size() >= scheduled_.size() &&
                         std::equal(scheduled_.begin(), scheduled_.end(), pending.begin());
    if (!extends) {
      line_.WithdrawAfter(time);
      scheduled_.clear();
      ++rescheduled_;
    }
    for (std::size_t i = scheduled_.size(); i < pending.size(); ++i) {
      Deliver(pending[i]);
      scheduled_.push_back(pending[i]);
    }
  }

  sim::MeterBus& bus() { return bus_; }
  int requests() const { return requests_; }
  // How often an answer ran into bytes already on their way.
  int rescheduled() const { return rescheduled_; }
  // Every RSP_UD any meter answered with, with the readings it carries.
  const std::vector<sim::Answer>& readouts() const { return readouts_; }

 private:
  void Deliver(const sim::ReceivedByte& received) {
    // Arrived within the microsecond the line counts it in.
    const auto at = std::chrono::ceil<std::chrono::microseconds>(received.arrival).count();
    const DWORD errors =
        (received.parityError ? CE_RXPARITY : 0) | (received.framingError ? CE_FRAME : 0);
    line_.Deliver(std::span<const BYTE>(&received.byte, 1), static_cast<posix::Micros>(at), errors);
  }

  posix::VirtualLine& line_;
  sim::MeterBus bus_;
  std::vector<sim::ReceivedByte> scheduled_;  // on the line, not arrived when last looked
  int requests_ = 0;
  int rescheduled_ = 0;
  std::vector<sim::Answer> readouts_;
};

}  // namespace kv::test
