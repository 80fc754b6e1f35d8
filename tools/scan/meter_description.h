// What a secondary address says about its meter, in words: the maker's three
// letters and the medium it measures (EN 13757-3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kv::scan {

// The three letters A to Z of a manufacturer code, packed as
// ((c1 - 64) << 10) | ((c2 - 64) << 5) | (c3 - 64); none for a code that
// packs anything else.
std::optional<std::string> ManufacturerLetters(std::uint16_t code);
// The letters, or the code in hex ("7FFF") when it holds none.
std::string ManufacturerText(std::uint16_t code);

// The medium in words ("heat (outlet)", "water"); "device type 0x3C" for a
// code the table has no name for.
std::string MediumText(std::uint8_t medium);

}  // namespace kv::scan
