/*
 * Passes the master's bytes to every meter and schedules what they answer on one shared line.
 * OnBytes and OnLineIdle collect one list of answers per meter, and Place turns each answer's
 * delay into a start time and sends it. The times kept in freeAt_ and echoFreeAt_ carry over
 * between calls, so a new transmission cannot start before an earlier one from the same source has
 * ended.
 */
#include "tools/simulator/meter_bus.h"

#include <algorithm>

namespace kv::sim {

MeterBus::MeterBus(std::vector<SlaveConfig> meters, std::uint32_t baud) : line_(baud) {
  for (SlaveConfig& config : meters) {
    config.baud = baud;
    // Each meter has its own allocation, so the raw pointers in meters_ stay valid when owned_
    // grows.
    owned_.push_back(std::make_unique<MeterSlave>(config));
    meters_.push_back(owned_.back().get());
  }
  freeAt_.assign(meters_.size(), LineTime::min());
}

// owned_ stays empty here, so the caller's meter must outlive the bus.
MeterBus::MeterBus(MeterSlave& only)
    : meters_{&only}, freeAt_{LineTime::min()}, line_(only.config().baud) {}

std::vector<Answer> MeterBus::OnBytes(std::span<const std::uint8_t> bytes, LineTime end,
                                      std::optional<std::uint32_t> baud) {
  // Kept for Place, which OnLineIdle also reaches without a rate of its own.
  masterBaud_ = baud;
  if (baud) line_.SetBaud(*baud);
  if (echo_ && !bytes.empty()) {
    // The echo runs beside the request: it began as the request did, unless
    // the line has been read past that already (a transport that hands the
    // request over late) or the previous echo is still going.
    const LineTime duration = line_.Bits(11 * static_cast<std::int64_t>(bytes.size()));
    const LineTime start = std::max({end - duration, echoFreeAt_, line_.EarliestStart()});
    line_.Send(start, bytes);
    echoFreeAt_ = start + duration;
  }
  std::vector<std::vector<Answer>> answers;
  answers.reserve(meters_.size());
  for (MeterSlave* meter : meters_) answers.push_back(meter->OnBytes(bytes, end, baud));
  return Place(std::move(answers), end);
}

std::vector<Answer> MeterBus::OnLineIdle(LineTime now) {
  std::vector<std::vector<Answer>> answers;
  answers.reserve(meters_.size());
  for (MeterSlave* meter : meters_) {
    meter->Tick(now);
    answers.push_back(meter->OnLineIdle());
  }
  return Place(std::move(answers), now);
}

// answers[m] must belong to meters_[m], because the same index picks freeAt_[m]. An answer without
// bytes takes no line time but is still returned.
std::vector<Answer> MeterBus::Place(std::vector<std::vector<Answer>> answers, LineTime end) {
  std::vector<Answer> all;
  for (std::size_t m = 0; m < answers.size(); ++m) {
    for (Answer& answer : answers[m]) {
      if (!answer.bytes.empty()) {
        // Where the echo came late, the meters answer behind it.
        const LineTime start = std::max({end + answer.responseDelay, freeAt_[m], echoFreeAt_});
        if (!masterBaud_) line_.SetBaud(answer.baud);
        line_.Send(start, answer.bytes, answer.baud);
        // Only this meter's own next answer is held back; answers of different meters may overlap
        // on the line.
        freeAt_[m] =
            start + BusLine::BitsAt(answer.baud, 11 * static_cast<std::int64_t>(answer.bytes.size()));
      }
      all.push_back(std::move(answer));
    }
  }
  return all;
}

void MeterBus::SetFaultPlan(const FaultPlan& plan, std::optional<std::uint32_t> onlyMeter) {
  for (MeterSlave* meter : meters_) {
    const bool aimed = !onlyMeter || meter->config().meter.identification == *onlyMeter;
    // Meters not aimed at get a default plan, which ends any fault set for them earlier.
    meter->SetFaultPlan(aimed ? plan : FaultPlan{});
  }
}

// If several meters share the number, the first in order is returned, whereas SetFaultPlan reaches
// all of them.
MeterSlave* MeterBus::Find(std::uint32_t identification) {
  for (MeterSlave* meter : meters_) {
    if (meter->config().meter.identification == identification) return meter;
  }
  return nullptr;
}

std::size_t MeterBus::pendingRequestBytes() const {
  std::size_t pending = 0;
  for (const MeterSlave* meter : meters_) {
    // All meters may hold the same request, so the largest count is taken: three meters holding 4
    // bytes each give 4, not 12.
    pending = std::max(pending, meter->parser().pendingBytes());
  }
  return pending;
}

SlaveCounters MeterBus::counters() const {
  SlaveCounters total;
  for (const MeterSlave* meter : meters_) {
    const SlaveCounters& c = meter->counters();
    total.framesReceived += c.framesReceived;
    total.requestsAnswered += c.requestsAnswered;
    total.readouts += c.readouts;
    total.faultsInjected += c.faultsInjected;
  }
  return total;
}

}  // namespace kv::sim
