// The host's tables of line settings: the port record carries an index into
// each (PortConfig.baudIndex, PortConfig.parityIndex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace kv {

inline constexpr std::int32_t kHostBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600, 14400,
                                                  19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Index order odd, even, none, mark, space (the host's), with Win32's
// parity numbering as the values.
inline constexpr std::int32_t kHostParities[] = {1, 2, 0, 3, 4};
inline constexpr const char* kHostParityNames[] = {"odd", "even", "none", "mark", "space"};
static_assert(std::size(kHostParities) == std::size(kHostParityNames));

// The host's index of a baud rate, or none for a rate outside its table.
constexpr std::optional<std::int32_t> HostBaudIndex(std::int64_t baud) {
  for (std::size_t i = 0; i < std::size(kHostBaudRates); ++i) {
    if (kHostBaudRates[i] == baud) return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

static_assert(HostBaudIndex(2400) == 4 && !HostBaudIndex(2401));

}  // namespace kv
