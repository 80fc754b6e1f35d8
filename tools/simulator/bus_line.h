// What an M-Bus master's receiver makes of the slaves' answers. A slave sends
// a 0 bit by drawing current and leaves the line at 1 otherwise, so while
// several slaves send, the line carries the bitwise AND of their bit streams,
// each placed where its own start bit began. The master's UART then reads
// that line level as it would any other: it waits for a falling edge (after
// a stop bit that read 0, for the line to rise first), samples the eight
// data bits, the parity bit and the stop bit in their middles, and hunts for
// the next start bit from the middle of the stop bit. Identical answers sent at the same instant
// thus read as one; skewed or differing ones read as whatever that UART makes of the mixture.
// Everything is a function of the answers and their times.
//
// Characters are 11 bits (start, 8 data bits least significant first, even
// parity, stop), the M-Bus format. Each sender keeps the rate it sent at; the
// receiver samples at the line's rate (SetBaud), so an answer sent at another
// rate than the master's UART listens at reads as the garble a UART makes of
// it. A byte has arrived when its stop bit has ended. Bytes with a parity or framing error
// are delivered as read, with the error flagged, as Win32 delivers them.
//
// Answers may be added while earlier ones are still on the line, as long as
// none starts before a byte already taken has been sampled: what a later
// answer changes is decoded again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kv::sim {

using LineTime = std::chrono::nanoseconds;  // since an epoch the line's user chooses

struct ReceivedByte {
  std::uint8_t byte = 0;
  LineTime arrival{0};  // the end of its stop bit
  bool parityError = false;
  bool framingError = false;  // the stop bit read 0

  bool operator==(const ReceivedByte&) const = default;
};

class BusLine {
 public:
  explicit BusLine(std::uint32_t baud);

  // A slave begins sending `bytes` at `start` (the leading edge of the first
  // start bit) and sends them back to back, at the receiver's rate or at
  // `senderBaud`.
  void Send(LineTime start, std::span<const std::uint8_t> bytes);
  void Send(LineTime start, std::span<const std::uint8_t> bytes, std::uint32_t senderBaud);

  // The bytes that have arrived by `now`, in order; they are taken off the line.
  std::vector<ReceivedByte> Receive(LineTime now);
  // Every byte still to arrive from what has been sent so far, not taken.
  std::vector<ReceivedByte> Pending();
  // When the next byte arrives; LineTime::max() when nothing more comes.
  LineTime NextArrival();
  // The earliest start a sender may have now: after the sampling of every
  // byte already taken.
  LineTime EarliestStart() const;

  // The rate the master's receiver samples at. A change reads again every
  // byte not taken yet, at the new rate.
  void SetBaud(std::uint32_t baud);
  std::uint32_t baud() const { return baud_; }
  // The time `bits` bit times take at the receiver's rate, or at `baud`.
  LineTime Bits(std::int64_t bits) const { return BitsAt(baud_, bits); }
  static LineTime BitsAt(std::uint32_t baud, std::int64_t bits);

 private:
  struct Transmission {
    LineTime start;
    LineTime quietFrom;  // the start of its last stop bit: from there on it holds the line at 1
    LineTime end;        // the end of its last stop bit
    std::uint32_t baud;  // the sender's rate
    std::vector<std::uint8_t> bytes;
  };
  struct Decoded {
    ReceivedByte received;
    LineTime huntedFrom;  // where the receiver began to look for its start bit
    LineTime stopSample;  // where it sampled the stop bit
  };

  void DecodeAhead();
  bool DecodeLoneTransmission();
  bool DecodeOneByte();
  bool LevelAt(LineTime at) const;
  LineTime NextChangeAfter(LineTime at) const;
  LineTime FallingEdgeFrom(LineTime from) const;
  LineTime SampleTime(LineTime edge, int bit) const;
  static std::int64_t BitIndex(std::uint32_t baud, LineTime sinceStart);
  void Prune();

  std::uint32_t baud_;
  LineTime characterTime_;  // 11 bits
  LineTime stopSampleAt_;   // from a start bit's edge to the middle of its stop bit
  std::vector<Transmission> transmissions_;  // by start time
  std::vector<Decoded> decoded_;             // decoded, not taken yet
  LineTime huntFrom_{LineTime::min()};       // where decoding goes on behind decoded_
  bool stale_ = false;                       // sent since the last decoding
  LineTime lastTakenSample_{LineTime::min()};  // the stop sample of the last byte taken
};

}  // namespace kv::sim
