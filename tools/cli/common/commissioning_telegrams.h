// The EN 13757-2/-3 telegrams that change a meter's settings: the bus-address
// record that gives it a new primary address, and the baud-rate switch.
// Both are SND_UD, answered E5 by the meter they reach.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::cli {

// SND_UD with CI 51 and the record DIF 01, VIF 7A (bus address), the new
// primary address its one byte: 68 06 06 68 53 A 51 01 7A NN CS 16.
std::vector<std::uint8_t> BusAddressTelegram(std::uint8_t address, std::uint8_t newPrimary);

// The CI of the baud-rate switch to `baud` (B8 for 300 to BF for 38400), or
// none for a rate the switch does not name.
std::optional<std::uint8_t> BaudSwitchControlInfo(std::int64_t baud);
// "300, 600, 1200, 2400, 4800, 9600, 19200, 38400".
std::string BaudSwitchRatesText();

// SND_UD with the switch's CI and no data: 68 03 03 68 53 A CI CS 16.
std::vector<std::uint8_t> BaudSwitchTelegram(std::uint8_t address, std::uint8_t controlInfo);

}  // namespace kv::cli
