// Telegrams written the way they are printed: "68 0B 0B 68 ...".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim::test {

inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

inline std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> first,
                                        const std::vector<std::uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The three requests of the driver's read transaction for meter 12345678.
inline const std::vector<std::uint8_t> kSelect12345678 =
    Hex("68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A2 16");
inline const std::vector<std::uint8_t> kGlobalReadout = Hex("68 05 05 68 43 FE 51 7F 7E 8F 16");
inline const std::vector<std::uint8_t> kReqUd2Selected = Hex("10 5B FD 58 16");

}  // namespace kv::sim::test
