// The M-Bus read transaction (EN 13757-2 link layer): select the meter by its
// secondary address, send the global readout request once per driver object,
// then request class 2 data and hand back the RSP_UD reply.
#include <array>
#include <span>

#include "mbus/checksum.h"
#include "mbus/identification_number.h"
#include "mbus/mbus_driver.h"

namespace kv {

namespace {

constexpr std::uint8_t kLongFrameStart = 0x68;
constexpr std::uint8_t kShortFrameStart = 0x10;
constexpr std::uint8_t kStop = 0x16;
constexpr std::uint8_t kSndUd = 0x43;       // SND_UD, FCB and FCV clear
constexpr std::uint8_t kReqUd2 = 0x5B;      // REQ_UD2, FCV set, FCB clear
constexpr std::uint8_t kSelectedSlave = 0xFD;
constexpr std::uint8_t kCiSelectSlave = 0x52;
constexpr std::size_t kSelectLength = 17;
constexpr std::int32_t kMinimumReply = 5;

// The global readout request: SND_UD to address 254, CI 0x51, DIF 0x7F, VIF 0x7E.
constexpr std::array<std::uint8_t, 11> kListRequest = {0x68, 0x05, 0x05, 0x68, 0x43, 0xFE,
                                                       0x51, 0x7F, 0x7E, 0x8F, 0x16};
// The class 2 data request to the selected slave.
constexpr std::array<std::uint8_t, 5> kReadRequest = {0x10, 0x5B, 0xFD, 0x58, 0x16};

static_assert(kListRequest[9] == 0x8F && kReadRequest[3] == ((kReqUd2 + kSelectedSlave) & 0xFF));
static_assert(kReadRequest[0] == kShortFrameStart && kReadRequest[4] == kStop);

std::array<std::uint8_t, kSelectLength> SelectTelegram(std::int32_t device) {
  const std::uint32_t id = IdentificationNumber(device);
  std::array<std::uint8_t, kSelectLength> t = {
      kLongFrameStart, 0x0B, 0x0B, kLongFrameStart, kSndUd, kSelectedSlave, kCiSelectSlave,
      static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
      static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24),
      0xFF, 0xFF, 0xFF, 0xFF,  // manufacturer, version, medium: wildcards
      0x00, kStop};
  t[15] = Checksum8(std::span<const std::uint8_t>(t.data() + 4, 11));
  return t;
}

}  // namespace

int CMBusDriver::ReadTelegram(std::int32_t device, ExchangeBuffer& buffer,
                              std::int32_t& length) {
  // Only an eight-digit secondary address names one meter.
  if (device < 0 || device > kMaxSecondaryAddress) {
    status.SetCode(kStatusReadFailed);
    return 0;
  }

  // Each step sends one telegram and succeeds on a reply of at least
  // minimumReply bytes; the acknowledgement byte itself is not examined.
  auto step = [&](std::span<const std::uint8_t> request, const char* sendLabel,
                  const char* receiveLabel, std::int32_t minimumReply) {
    buffer.assign(request.begin(), request.end());
    length = static_cast<std::int32_t>(request.size());
    TraceFrame(sendLabel, buffer.data(), length);
    const int ok = ExchangeBounded(buffer, length, nullptr, nullptr);
    TraceFrame(receiveLabel, buffer.data(), length);
    if (ok && length >= minimumReply) return true;
    status.SetCode(kStatusReadFailed);
    return false;
  };

  // Bytes still on their way from an earlier exchange (a meter answering
  // late) would pass for this meter's acknowledgement or data.
  PurgeInput();
  const auto select = SelectTelegram(device);
  if (!step(select, "Select Send", "Select Receive", 1)) return 0;
  if (slots.listPending == 1) {
    // Cleared before sending: a failed request is not repeated later.
    slots.listPending = 0;
    if (!step(kListRequest, "List Send", "List Receive", 1)) return 0;
  }
  return step(kReadRequest, "Read Send", "Read Receive", kMinimumReply) ? 1 : 0;
}

}  // namespace kv
