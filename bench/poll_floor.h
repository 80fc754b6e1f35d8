// The least time a poll of the meter can take on the line: the bytes on the
// wire (11 bits each: start, 8 data, parity, stop) plus the waits the
// driver's bounded exchange always makes, with the meter answering as early
// as EN 13757-2 lets it (11 bit times after the request). A measured poll
// is compared against it.
#pragma once

#include <cstdint>

#include "driver/serial_exchanges.h"
#include "mbus/link_layer.h"

namespace kv::bench {

inline constexpr double kBitsPerByte = ::kv::kBitsPerCharacter;
// EN 13757-2: a slave answers no earlier than 11 bit times after the request.
inline constexpr double kLeastResponseBits = 11;
// The port's read policy: a read returns when its bytes have arrived, or this
// long after it began with what has arrived by then.
inline constexpr double kReadWindowMs = ::kv::kReadWindowMs;

// One write-then-read exchange of the read transaction.
struct ExchangeShape {
  std::uint32_t requestBytes;
  std::uint32_t replyBytes;
};

// Select (17 bytes, answered by E5), global readout request (11, E5), class
// 2 data request (5, answered by the RSP_UD frame).
inline constexpr ExchangeShape kSelect{17, 1};
inline constexpr ExchangeShape kGlobalReadout{11, 1};
inline constexpr ExchangeShape ClassTwoRequest(std::uint32_t replyBytes) { return {5, replyBytes}; }

constexpr double ByteMs(std::uint32_t baud) { return kBitsPerByte * 1000.0 / baud; }

constexpr double CeilTo(double value, double step) {
  const auto steps = static_cast<std::uint64_t>(value / step);
  return static_cast<double>(steps) * step < value ? static_cast<double>(steps + 1) * step
                                                   : static_cast<double>(steps) * step;
}

constexpr std::uint32_t ReadsFor(std::uint32_t replyBytes) {
  return (replyBytes + kChunkBytes - 1) / kChunkBytes;
}

// The floor of one exchange, in milliseconds, from the first request byte
// on. Behind the request RTS is held 5 ms when direction control is on; the
// reply may already be coming meanwhile. Then the input queue is looked at
// every pause until the reply has begun, and each read follows a pause of
// its own. A lone acknowledgement byte is read by a read that asks for a
// whole chunk, so that read lasts its full window. A longer reply is read
// in chunks; the reads cannot end before its last byte is on the line, nor
// before their pauses have passed.
constexpr double ExchangeFloorMs(ExchangeShape exchange, std::uint32_t baud, bool rtsHold) {
  const double byteMs = ByteMs(baud);
  const double send = exchange.requestBytes * byteMs;
  const double hold = rtsHold ? kRtsHoldMs : 0;
  const double firstByteIn = (kLeastResponseBits + kBitsPerByte) * 1000.0 / baud;
  // The first poll that finds the reply begun, counted from the end of the send.
  const double waited = firstByteIn > hold ? firstByteIn - hold : 0;
  const double found = hold + (waited > kPauseMs ? CeilTo(waited, kPauseMs) : kPauseMs);
  if (exchange.replyBytes <= 1) return send + found + kPauseMs + kReadWindowMs;
  const double line = firstByteIn + (exchange.replyBytes - 1) * byteMs;
  const double pauses = found + static_cast<double>(ReadsFor(exchange.replyBytes)) * kPauseMs;
  return send + (line > pauses ? line : pauses);
}

constexpr double LineMs(ExchangeShape exchange, std::uint32_t baud) {
  return (exchange.requestBytes + exchange.replyBytes) * ByteMs(baud);
}

struct PollFloor {
  double floorMs = 0;  // the least time the poll can take
  double lineMs = 0;   // of which the bytes on the wire; the rest is waits
};

// A poll that reads every register once runs one transaction: select and
// class 2 request, with the global readout request between them in the
// first transaction of a driver object.
constexpr PollFloor PollFloorFor(std::uint32_t replyBytes, std::uint32_t baud, bool rtsHold,
                                 bool withGlobalReadout) {
  PollFloor floor;
  const ExchangeShape read = ClassTwoRequest(replyBytes);
  floor.floorMs = ExchangeFloorMs(kSelect, baud, rtsHold) + ExchangeFloorMs(read, baud, rtsHold);
  floor.lineMs = LineMs(kSelect, baud) + LineMs(read, baud);
  if (withGlobalReadout) {
    floor.floorMs += ExchangeFloorMs(kGlobalReadout, baud, rtsHold);
    floor.lineMs += LineMs(kGlobalReadout, baud);
  }
  return floor;
}

}  // namespace kv::bench
