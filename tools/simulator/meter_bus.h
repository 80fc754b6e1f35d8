// A whole M-Bus line of simulated meters, independent of any transport. Every
// meter hears every frame the master sends and keeps its own selection and
// readout sequence; each one that answers a frame sends its answer after its
// own response delay, and what the master receives is what the line makes of
// all of them together (bus_line.h). A meter's next answer waits until its
// own previous one has left the line.
//
// It never sleeps and never reads a clock: the caller says when each request
// ended, on a time scale of its own, and takes the received bytes when their
// time has come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tools/simulator/bus_line.h"
#include "tools/simulator/meter_slave.h"

namespace kv::sim {

class MeterBus {
 public:
  // One meter per configuration, in order, every one paced at `baud`.
  MeterBus(std::vector<SlaveConfig> meters, std::uint32_t baud);
  // A line with one meter that the caller keeps, at the meter's baud rate.
  explicit MeterBus(MeterSlave& only);

  MeterBus(const MeterBus&) = delete;
  MeterBus& operator=(const MeterBus&) = delete;

  // Bytes the master sent, the last of them gone at `end`. Returns every
  // meter's answers, in the order of the meters; their bytes go on the line.
  // With `baud`, the master sent at that rate and its UART reads the line at
  // it: only meters at that rate hear the bytes (MeterSlave::OnBytes), and
  // the line's receiver takes that rate. Without one (a pseudo-terminal
  // carries no rate) every meter hears them, and each answer is read at the
  // rate its meter sends it.
  std::vector<Answer> OnBytes(std::span<const std::uint8_t> bytes, LineTime end,
                              std::optional<std::uint32_t> baud = std::nullopt);
  // The master has been silent since the bytes before `now`: every meter
  // gives up an unfinished frame (MeterSlave::OnLineIdle).
  std::vector<Answer> OnLineIdle(LineTime now);

  // A line whose level converter echoes the master: every byte the master
  // sends comes back to it as it goes out, ahead of the meters' answers.
  void SetEcho(bool echo) { echo_ = echo; }
  bool echo() const { return echo_; }

  // Faults from now on for the meter with this identification number only,
  // or with none for every meter.
  void SetFaultPlan(const FaultPlan& plan, std::optional<std::uint32_t> onlyMeter = std::nullopt);

  std::size_t size() const { return meters_.size(); }
  MeterSlave& meter(std::size_t index) { return *meters_[index]; }
  const MeterSlave& meter(std::size_t index) const { return *meters_[index]; }
  // The meter with this identification number, or null.
  MeterSlave* Find(std::uint32_t identification);
  // Bytes of a request that has not been completed yet.
  std::size_t pendingRequestBytes() const;
  // Every meter's counters added up.
  SlaveCounters counters() const;

  BusLine& line() { return line_; }

 private:
  std::vector<Answer> Place(std::vector<std::vector<Answer>> answers, LineTime end);

  std::vector<std::unique_ptr<MeterSlave>> owned_;
  std::vector<MeterSlave*> meters_;
  std::vector<LineTime> freeAt_;  // per meter: when its last answer has left the line
  BusLine line_;
  bool echo_ = false;
  std::optional<std::uint32_t> masterBaud_;  // of the last request, when the line has a rate
  LineTime echoFreeAt_{LineTime::min()};  // when the last echo has left the line
};

}  // namespace kv::sim
