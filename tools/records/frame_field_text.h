// The C and CI fields of an EN 13757-2 long frame in words, for the tool's
// refusals, record walks and reply headers: "SND_UD (a master's send)",
// "variable data, most significant byte first".
#pragma once

#include <cstdint>
#include <string>

namespace kv::records {

// "08", "7A": a field as two hexadecimal digits.
std::string HexByte(std::uint8_t byte);

// What a C field says the telegram is: "RSP_UD (a meter's reply)",
// "SND_UD (a master's send)", ..., or "unknown".
std::string ControlFieldText(std::uint8_t c);

// CI field of an application error: one byte behind it says which.
inline constexpr std::uint8_t kCiApplicationError = 0x70;

// What a CI field says follows it (EN 13757-3): "variable data behind the
// 12-byte fixed header", "fixed data structure", "application error", ...
std::string CiFieldText(std::uint8_t ci);

// The byte behind CI 0x70 (EN 13757-3): "unimplemented CI field", ...
std::string ApplicationErrorText(std::uint8_t code);

}  // namespace kv::records
