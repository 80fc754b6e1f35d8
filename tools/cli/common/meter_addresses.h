// Meters as users name them on the command line (`read --address`,
// `simulate --meter`): by the identification number of their EN 13757-3
// secondary address, 8 decimal digits. One M-Bus line carries 250 meters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::cli {

inline constexpr std::size_t kMaxMetersOnALine = 250;
inline constexpr std::uint32_t kMaxIdentification = 99999999;

// Decimal digits (leading zeros allowed) of a number up to 99 999 999. None,
// with why in *error, for anything else; `option` names where the text came
// from in the message.
std::optional<std::uint32_t> ParseIdentification(std::string_view text, std::string_view option,
                                                 std::string* error);

// The 8-digit text of an identification number: 1234 -> "00001234".
std::string IdentificationText(std::uint32_t identification);

// The error for a list of meters that one line cannot carry: none, more than
// 250, or one identification number twice. Empty when the list is fine.
std::string CheckMetersOfALine(const std::vector<std::uint32_t>& identifications,
                               std::string_view option);

// The meters of `kestrovalde read --address`, every text one meter or a
// comma list of them, checked as one line's meters. No texts: the
// simulator's default meter, 12345678.
std::optional<std::vector<std::uint32_t>> ParseMeterAddresses(const std::vector<std::string>& texts,
                                                              std::string* error);

}  // namespace kv::cli
