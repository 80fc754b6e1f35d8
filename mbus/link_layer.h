// The EN 13757-2 link layer as this system speaks it: the bytes and fields of
// its frames, the telegrams the driver and the scan send, the data headers
// (EN 13757-3) at the head of a reply, and the time characters take on the
// line. Each fact is written here once; the driver, the meter driver, the
// scan and the tool take it from here. The meter simulator (tools/simulator)
// keeps copies of its own on purpose: it is the independent peer the driver
// is tested against, and a fact wrong here must not be wrong there as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mbus/checksum.h"

namespace kv {

// Frame bytes.
inline constexpr std::uint8_t kAcknowledgement = 0xE5;  // the single character
inline constexpr std::uint8_t kShortFrameStart = 0x10;  // 10 C A CS 16
inline constexpr std::uint8_t kLongFrameStart = 0x68;   // 68 L L 68 C A CI data CS 16
inline constexpr std::uint8_t kFrameStop = 0x16;

inline constexpr std::size_t kShortFrameBytes = 5;

// Offsets and sizes in a long frame.
inline constexpr std::size_t kHeadBytes = 4;      // 68 L L 68
inline constexpr std::size_t kFrameOverhead = 6;  // the head, checksum and stop byte
inline constexpr std::size_t kControlOffset = 4;
inline constexpr std::size_t kAddressOffset = 5;
inline constexpr std::size_t kCiOffset = 6;
inline constexpr std::size_t kHeaderOffset = 7;  // the first byte behind CI
inline constexpr std::size_t kLinkFields = 3;    // C, A, CI
// L is one byte: the longest long frame.
inline constexpr std::size_t kLongestFrameBytes = 255 + kFrameOverhead;

// C fields. A master's SND_UD and REQ_UD2 with the frame count bit (FCB)
// clear; the bit set asks a meter that keeps the frame count for the next
// frame rather than the last one again.
inline constexpr std::uint8_t kControlSndNke = 0x40;  // link reset
inline constexpr std::uint8_t kControlSndUd = 0x43;
inline constexpr std::uint8_t kControlReqUd2 = 0x5B;  // class 2 data request, FCV set
inline constexpr std::uint8_t kFrameCountBit = 0x20;
// A slave's RSP_UD, and the bits beside it that may be set: the access
// demand (ACD, 0x20) and the data flow control (DFC, 0x10).
inline constexpr std::uint8_t kControlRspUd = 0x08;
inline constexpr std::uint8_t kControlRspUdFlags = 0x30;

// A fields.
inline constexpr std::uint8_t kLastPrimaryAddress = 250;
inline constexpr std::uint8_t kSelectedAddress = 0xFD;  // the meter selected by secondary address
inline constexpr std::uint8_t kBroadcastAddress = 0xFE;  // every meter, and every meter answers

// CI fields: the selection by secondary address, data sent to a meter, and
// variable data (least significant byte first) behind the 12-byte fixed data
// header, behind the 4-byte short header (access number, status, signature),
// and with no header at all.
inline constexpr std::uint8_t kCiSelectSlave = 0x52;
inline constexpr std::uint8_t kCiDataSend = 0x51;
inline constexpr std::uint8_t kCiFixedHeader = 0x72;
inline constexpr std::uint8_t kCiShortHeader = 0x7A;
inline constexpr std::uint8_t kCiNoHeader = 0x78;
inline constexpr std::size_t kFixedHeaderBytes = 12;
inline constexpr std::size_t kShortHeaderBytes = 4;

// Telegrams.

// 10 C A CS 16.
constexpr std::array<std::uint8_t, kShortFrameBytes> ShortFrame(std::uint8_t control, std::uint8_t address) {
  return {kShortFrameStart, control, address, static_cast<std::uint8_t>(control + address), kFrameStop};
}

// The eight bytes of a secondary address on the line, as a selection carries
// them: the identification number (BCD, least significant byte first), the
// manufacturer (two bytes), the version and the medium; 0xF digits and 0xFF
// bytes are wildcards.
using SecondaryAddressBytes = std::array<std::uint8_t, 8>;

// The bytes that select the meter with `identification` whatever its
// manufacturer, version and medium.
constexpr SecondaryAddressBytes SelectionOfIdentification(std::uint32_t identification) {
  return {static_cast<std::uint8_t>(identification), static_cast<std::uint8_t>(identification >> 8),
          static_cast<std::uint8_t>(identification >> 16), static_cast<std::uint8_t>(identification >> 24),
          0xFF, 0xFF, 0xFF, 0xFF};
}

inline constexpr std::size_t kSelectTelegramBytes = 17;

// SND_UD to FD with CI 52: 68 0B 0B 68 43 FD 52, the address, CS 16.
constexpr std::array<std::uint8_t, kSelectTelegramBytes> SelectTelegram(const SecondaryAddressBytes& address) {
  std::array<std::uint8_t, kSelectTelegramBytes> t = {
      kLongFrameStart, 0x0B, 0x0B, kLongFrameStart, kControlSndUd, kSelectedAddress, kCiSelectSlave};
  for (std::size_t i = 0; i < address.size(); ++i) t[kHeaderOffset + i] = address[i];
  t[kSelectTelegramBytes - 2] =
      Checksum8(std::span<const std::uint8_t>(t).subspan(kHeadBytes, kLinkFields + address.size()));
  t[kSelectTelegramBytes - 1] = kFrameStop;
  return t;
}

// The global readout request: SND_UD to every meter, CI 51, DIF 7F, VIF 7E.
inline constexpr std::array<std::uint8_t, 11> kGlobalReadoutRequest = {
    kLongFrameStart, 0x05, 0x05, kLongFrameStart, kControlSndUd, kBroadcastAddress, kCiDataSend, 0x7F, 0x7E,
    0x8F, kFrameStop};
static_assert(kGlobalReadoutRequest[9] ==
              Checksum8(std::span<const std::uint8_t>(kGlobalReadoutRequest).subspan(kHeadBytes, 5)));

// The class 2 data request to the selected meter: 10 5B FD 58 16.
inline constexpr std::array<std::uint8_t, kShortFrameBytes> kSelectedDataRequest = ShortFrame(kControlReqUd2, kSelectedAddress);
static_assert(kSelectedDataRequest[3] == 0x58);

// Data headers (EN 13757-3).

// The short header of CI 7A, and the last bytes of the fixed header.
struct ShortDataHeader {
  std::uint8_t accessNumber = 0;
  std::uint8_t status = 0;
  std::uint16_t signature = 0;
};

// The fixed header of CI 72: who the meter is, then the short header.
struct FixedDataHeader {
  std::uint32_t identification = 0;  // 8 BCD digits
  std::uint16_t manufacturer = 0;    // three letters packed (EN 62056-21 FLAG code)
  std::uint8_t version = 0;
  std::uint8_t medium = 0;  // device type
  ShortDataHeader rest;
};

constexpr ShortDataHeader ReadShortDataHeader(std::span<const std::uint8_t, kShortHeaderBytes> h) {
  return {h[0], h[1], static_cast<std::uint16_t>(h[2] | h[3] << 8)};
}

constexpr FixedDataHeader ReadFixedDataHeader(std::span<const std::uint8_t, kFixedHeaderBytes> h) {
  FixedDataHeader header;
  header.identification = std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 |
                          std::uint32_t{h[3]} << 24;
  header.manufacturer = static_cast<std::uint16_t>(h[4] | h[5] << 8);
  header.version = h[6];
  header.medium = h[7];
  header.rest = ReadShortDataHeader(h.subspan<8, kShortHeaderBytes>());
  return header;
}

// Time on the line.

// A character is 11 bits: start bit, 8 data bits, even parity, stop bit.
inline constexpr std::uint32_t kBitsPerCharacter = 11;

// How long `bits` take at `baud` (above 0), in whole milliseconds rounded up.
constexpr std::uint32_t LineTimeMs(std::uint64_t bits, std::uint32_t baud) {
  return static_cast<std::uint32_t>((bits * 1000 + baud - 1) / baud);
}

// A meter begins its answer within 330 bit times + 50 ms of the end of the
// request.
inline constexpr std::uint32_t kLongestResponseBits = 330;
inline constexpr std::uint32_t kLongestResponseExtraMs = 50;

constexpr std::uint32_t LongestResponseMs(std::uint32_t baud) {
  return LineTimeMs(kLongestResponseBits, baud) + kLongestResponseExtraMs;
}

static_assert(LongestResponseMs(2400) == 138 + 50);
static_assert(LongestResponseMs(300) == 1100 + 50);

}  // namespace kv
