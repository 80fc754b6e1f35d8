#include "tools/cli/common/meter_addresses.h"

#include <algorithm>
#include <cstdio>

namespace kv::cli {

namespace {

constexpr std::uint32_t kDefaultMeter = 12345678;

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

}  // namespace

std::optional<std::uint32_t> ParseIdentification(std::string_view text, std::string_view option,
                                                 std::string* error) {
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    *error = std::string(option) + " " + Quoted(text) +
             ": an identification number is 1 to 8 decimal digits";
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    // Capped, so that any number of digits is judged without overflow.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                    kMaxIdentification + 1ull);
  }
  if (value > kMaxIdentification) {
    *error = std::string(option) + " " + std::string(text) +
             ": identification numbers go up to 99999999";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string IdentificationText(std::uint32_t identification) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(identification));
  return text;
}

std::string CheckMetersOfALine(const std::vector<std::uint32_t>& identifications,
                               std::string_view option) {
  if (identifications.empty()) return std::string(option) + ": no meter given";
  if (identifications.size() > kMaxMetersOnALine) {
    return std::to_string(identifications.size()) + " meters given with " + std::string(option) +
           ": one M-Bus line carries 250 at most";
  }
  std::vector<std::uint32_t> sorted = identifications;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) {
    return std::string(option) + " " + IdentificationText(*twice) + " is given twice";
  }
  return {};
}

std::optional<std::vector<std::uint32_t>> ParseMeterAddresses(const std::vector<std::string>& texts,
                                                              std::string* error) {
  if (texts.empty()) return std::vector<std::uint32_t>{kDefaultMeter};
  std::vector<std::uint32_t> meters;
  for (const std::string& text : texts) {
    // Split here rather than by the option parser, which would drop empty
    // items: "a,,b" is a mistake worth a message.
    std::string_view rest = text;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const auto identification = ParseIdentification(rest.substr(0, comma), "--address", error);
      if (!identification) return std::nullopt;
      meters.push_back(*identification);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (std::string why = CheckMetersOfALine(meters, "--address"); !why.empty()) {
    *error = why;
    return std::nullopt;
  }
  return meters;
}

}  // namespace kv::cli
