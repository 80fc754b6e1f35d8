#include "tools/cli/common/commissioning_telegrams.h"

#include <array>
#include <span>

#include "mbus/checksum.h"
#include "mbus/link_layer.h"

namespace kv::cli {

namespace {

// SND_UD with the frame-count-valid bit set, as masters write settings.
constexpr std::uint8_t kSndUd = 0x53;
constexpr std::uint8_t kBusAddressDif = 0x01;
constexpr std::uint8_t kBusAddressVif = 0x7A;
constexpr std::uint8_t kFirstBaudSwitch = 0xB8;
constexpr std::array<std::int64_t, 8> kSwitchRates = {300,  600,  1200,  2400,
                                                      4800, 9600, 19200, 38400};

// A long frame around C, A, CI and `data`: start, L twice, start, ..., checksum, stop.
std::vector<std::uint8_t> LongFrame(std::uint8_t address, std::uint8_t controlInfo,
                                    std::initializer_list<std::uint8_t> data) {
  const auto length = static_cast<std::uint8_t>(3 + data.size());
  std::vector<std::uint8_t> frame = {kLongFrameStart, length,  length,     kLongFrameStart,
                                     kSndUd,          address, controlInfo};
  for (std::uint8_t byte : data) frame.push_back(byte);
  frame.push_back(Checksum8(std::span<const std::uint8_t>(frame).subspan(4)));
  frame.push_back(kFrameStop);
  return frame;
}

}  // namespace

std::vector<std::uint8_t> BusAddressTelegram(std::uint8_t address, std::uint8_t newPrimary) {
  return LongFrame(address, kCiDataSend, {kBusAddressDif, kBusAddressVif, newPrimary});
}

std::optional<std::uint8_t> BaudSwitchControlInfo(std::int64_t baud) {
  for (std::size_t i = 0; i < kSwitchRates.size(); ++i) {
    if (kSwitchRates[i] == baud) return static_cast<std::uint8_t>(kFirstBaudSwitch + i);
  }
  return std::nullopt;
}

std::string BaudSwitchRatesText() {
  std::string text;
  for (std::int64_t rate : kSwitchRates) {
    if (!text.empty()) text += ", ";
    text += std::to_string(rate);
  }
  return text;
}

std::vector<std::uint8_t> BaudSwitchTelegram(std::uint8_t address, std::uint8_t controlInfo) {
  return LongFrame(address, controlInfo, {});
}

}  // namespace kv::cli
