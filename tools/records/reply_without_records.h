// What a meter's reply holds when it carries no variable data records the
// tool walks (EN 13757-3): the fixed data structure of CI 73 (who the meter
// is, its access number and status, its medium and two counters with their
// units), the application error of CI 70 (why the meter cannot answer), and
// what CI 76 is (variable data stored most significant byte first, which
// neither the driver nor the tool reads). `decode` and `read --records`
// show it where the records would be.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::records {

inline constexpr std::uint8_t kCiFixedStructure = 0x73;
inline constexpr std::uint8_t kCiVariableMsbFirst = 0x76;

struct FixedCounter {
  std::uint32_t raw = 0;                // the four bytes, least significant first
  std::uint8_t unit = 0;                // six bits
};

struct FixedStructure {
  std::uint32_t identification = 0;  // 8 BCD digits
  std::uint8_t accessNumber = 0;
  std::uint8_t status = 0;  // bit 7: counters binary; bit 6: historic values; below: as in CI 72
  std::uint8_t medium = 0;  // four bits, split over the two medium-and-unit bytes
  FixedCounter counters[2];
};

// The fixed data structure of a frame that passes the checks and whose CI
// field is 0x73 with all 16 bytes there; none for any other reply.
std::optional<FixedStructure> ReadFixedStructure(std::span<const std::uint8_t> reply);

// The fixed structure's own medium codes: "heat", "hot water (mode 2)"...
std::string FixedMediumText(std::uint8_t medium);
// A fixed structure unit code: "kWh", "m3 \u00D710", "without units"...
std::string FixedUnitText(std::uint8_t unit);
// A counter's value in its coding: BCD digits, or the binary number.
std::string FixedCounterText(const FixedCounter& counter, bool binary);

struct ReplyWithoutRecords {
  std::string text;              // lines for the table, each ending in a newline
  nlohmann::ordered_json json;   // {"ci": "73", "kind": "fixed-structure", ...}
};

// The view of a checked frame whose CI field is 73, 70 or 76; none for any
// other reply (a damaged frame says why elsewhere).
std::optional<ReplyWithoutRecords> DescribeReplyWithoutRecords(std::span<const std::uint8_t> reply);

}  // namespace kv::records
