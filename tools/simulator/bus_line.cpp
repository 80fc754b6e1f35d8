#include "tools/simulator/bus_line.h"

#include <algorithm>
#include <bit>

namespace kv::sim {
namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
// The simulator's own copy, as in frame.h.
constexpr std::int64_t kBitsPerCharacter = 11;
constexpr int kParityBit = 9;
constexpr int kStopBit = 10;

// The level a character puts on the line during its bit `bit` (0: start bit).
bool CharacterBit(std::uint8_t byte, std::int64_t bit) {
  if (bit == 0) return false;
  if (bit <= 8) return ((byte >> (bit - 1)) & 1) != 0;
  if (bit == kParityBit) return (std::popcount(byte) & 1) != 0;  // even parity
  return true;                                                   // stop bit
}

}  // namespace

BusLine::BusLine(std::uint32_t baud)
    : baud_(std::max<std::uint32_t>(baud, 1)),
      characterTime_(Bits(kBitsPerCharacter)),
      stopSampleAt_(SampleTime(LineTime{0}, kStopBit)) {}

void BusLine::SetBaud(std::uint32_t baud) {
  baud = std::max<std::uint32_t>(baud, 1);
  if (baud == baud_) return;
  baud_ = baud;
  characterTime_ = Bits(kBitsPerCharacter);
  stopSampleAt_ = SampleTime(LineTime{0}, kStopBit);
  if (!decoded_.empty()) {
    huntFrom_ = decoded_.front().huntedFrom;
    decoded_.clear();
  }
  stale_ = true;
}

LineTime BusLine::BitsAt(std::uint32_t baud, std::int64_t bits) {
  return LineTime{bits * kNanosPerSecond / std::max<std::uint32_t>(baud, 1)};
}

std::int64_t BusLine::BitIndex(std::uint32_t baud, LineTime sinceStart) {
  std::int64_t k = sinceStart.count() * baud / kNanosPerSecond;
  while (BitsAt(baud, k + 1) <= sinceStart) ++k;
  while (k > 0 && BitsAt(baud, k) > sinceStart) --k;
  return k;
}

LineTime BusLine::SampleTime(LineTime edge, int bit) const {
  return edge + LineTime{(2 * std::int64_t{bit} + 1) * kNanosPerSecond / (2 * std::int64_t{baud_})};
}

void BusLine::Send(LineTime start, std::span<const std::uint8_t> bytes) {
  Send(start, bytes, baud_);
}

void BusLine::Send(LineTime start, std::span<const std::uint8_t> bytes, std::uint32_t senderBaud) {
  if (bytes.empty()) return;
  senderBaud = std::max<std::uint32_t>(senderBaud, 1);
  const std::int64_t bits = kBitsPerCharacter * static_cast<std::int64_t>(bytes.size());
  Transmission sent{start, start + BitsAt(senderBaud, bits - 1), start + BitsAt(senderBaud, bits),
                    senderBaud, {bytes.begin(), bytes.end()}};
  const auto at =
      std::upper_bound(transmissions_.begin(), transmissions_.end(), start,
                       [](LineTime t, const Transmission& other) { return t < other.start; });
  transmissions_.insert(at, std::move(sent));
  // A byte sampled before the new sender began is read as it was; the first
  // one sampled later, and everything behind it, is read again.
  const auto affected = std::find_if(decoded_.begin(), decoded_.end(),
                                     [start](const Decoded& d) { return d.stopSample >= start; });
  if (affected != decoded_.end()) {
    huntFrom_ = affected->huntedFrom;
    decoded_.erase(affected, decoded_.end());
  }
  stale_ = true;
}

std::vector<ReceivedByte> BusLine::Receive(LineTime now) {
  DecodeAhead();
  std::vector<ReceivedByte> arrived;
  std::size_t taken = 0;
  while (taken < decoded_.size() && decoded_[taken].received.arrival <= now) {
    arrived.push_back(decoded_[taken].received);
    lastTakenSample_ = decoded_[taken].stopSample;
    ++taken;
  }
  decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(taken));
  Prune();
  return arrived;
}

std::vector<ReceivedByte> BusLine::Pending() {
  DecodeAhead();
  std::vector<ReceivedByte> pending;
  pending.reserve(decoded_.size());
  for (const Decoded& d : decoded_) pending.push_back(d.received);
  return pending;
}

LineTime BusLine::NextArrival() {
  DecodeAhead();
  return decoded_.empty() ? LineTime::max() : decoded_.front().received.arrival;
}

LineTime BusLine::EarliestStart() const {
  return lastTakenSample_ == LineTime::min() ? lastTakenSample_ : lastTakenSample_ + LineTime{1};
}

void BusLine::DecodeAhead() {
  if (!stale_) return;
  stale_ = false;
  while (DecodeLoneTransmission() || DecodeOneByte()) {
  }
}

// An answer that no other overlaps reads as sent: every byte where its start
// bit began. The general decoding would give the same bytes at the same
// times; this only saves its work on a line where one slave talks at a time.
bool BusLine::DecodeLoneTransmission() {
  // A sender in its last stop bit holds the line at 1 as an idle one does.
  const auto next = std::find_if(transmissions_.begin(), transmissions_.end(),
                                 [this](const Transmission& t) { return t.quietFrom > huntFrom_; });
  if (next == transmissions_.end() || next->start <= huntFrom_) return false;
  if (next->baud != baud_) return false;  // read at another rate: bit by bit
  for (auto other = std::next(next); other != transmissions_.end() && other->start < next->end;
       ++other) {
    if (other->start != next->start || other->bytes != next->bytes || other->baud != next->baud) {
      return false;
    }
  }
  LineTime huntedFrom = huntFrom_;
  decoded_.reserve(decoded_.size() + next->bytes.size());
  for (std::size_t i = 0; i < next->bytes.size(); ++i) {
    const LineTime edge = next->start + Bits(kBitsPerCharacter * static_cast<std::int64_t>(i));
    const LineTime stopSample = edge + stopSampleAt_;
    decoded_.push_back(
        {{next->bytes[i], edge + characterTime_, false, false}, huntedFrom, stopSample});
    huntedFrom = stopSample;
  }
  huntFrom_ = huntedFrom;
  return true;
}

bool BusLine::DecodeOneByte() {
  // Every sender holds a level for a whole bit, so the line stays low for
  // a bit at least from a falling edge: the start bit is always there in its
  // middle, and no glitch check is needed.
  const LineTime edge = FallingEdgeFrom(huntFrom_);
  if (edge == LineTime::max()) return false;
  std::uint8_t byte = 0;
  for (int bit = 1; bit <= 8; ++bit) {
    if (LevelAt(SampleTime(edge, bit))) byte = static_cast<std::uint8_t>(byte | (1u << (bit - 1)));
  }
  const bool parity = LevelAt(SampleTime(edge, kParityBit));
  const LineTime stopSample = edge + stopSampleAt_;
  ReceivedByte received{byte, edge + characterTime_, parity != CharacterBit(byte, kParityBit),
                        !LevelAt(stopSample)};
  decoded_.push_back({received, huntFrom_, stopSample});
  huntFrom_ = stopSample;
  return true;
}

bool BusLine::LevelAt(LineTime at) const {
  for (const Transmission& t : transmissions_) {
    if (t.start > at) break;
    if (at >= t.end) continue;
    const std::int64_t bit = BitIndex(t.baud, at - t.start);
    if (!CharacterBit(t.bytes[static_cast<std::size_t>(bit / kBitsPerCharacter)],
                      bit % kBitsPerCharacter)) {
      return false;
    }
  }
  return true;
}

LineTime BusLine::NextChangeAfter(LineTime at) const {
  LineTime next = LineTime::max();
  for (const Transmission& t : transmissions_) {
    if (t.start > at) {
      next = std::min(next, t.start);
      break;  // later senders start later still
    }
    if (at >= t.end) continue;
    next = std::min(next, t.start + BitsAt(t.baud, BitIndex(t.baud, at - t.start) + 1));
  }
  return next;
}

// The first moment from `from` on at which the line falls from 1 to 0. A line
// already low at `from` (a stop bit read as 0) must rise first, as a UART
// after a framing error waits for the line to go idle again.
LineTime BusLine::FallingEdgeFrom(LineTime from) const {
  LineTime t = from;
  if (!LevelAt(t)) {
    do {
      t = NextChangeAfter(t);
      if (t == LineTime::max()) return t;
    } while (!LevelAt(t));
  }
  do {
    t = NextChangeAfter(t);
    if (t == LineTime::max()) return t;
  } while (LevelAt(t));
  return t;
}

// Senders whose last stop bit had begun before anything still to be read
// are of no further use: from there on they hold the line at 1.
void BusLine::Prune() {
  const LineTime needed = decoded_.empty() ? huntFrom_ : decoded_.front().huntedFrom;
  std::erase_if(transmissions_, [needed](const Transmission& t) { return t.quietFrom <= needed; });
}

}  // namespace kv::sim
