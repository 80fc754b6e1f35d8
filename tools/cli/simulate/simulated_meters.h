// The meters `kestrovalde simulate --meter
// ID[:PRIMARY[:MANUFACTURER[:VERSION[:MEDIUM]]]]` puts on its line, and their
// response delays (`--meter-delay ID:MS`).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/simulator/meter_identity.h"
#include "tools/simulator/meter_slave.h"

namespace kv::cli {

// One meter per text, in order, checked as one line's meters (1 to 250). The
// n-th meter's primary address is n (1, 2, ...) unless its text gives one (0
// to 250); the manufacturer is KVD unless given (three letters A to Z), the
// version 1 and the medium 4 (heat) unless given (a byte each, decimal or
// 0x hex). An empty field keeps its default ("12345678::ABC"). Meters may
// share an identification number when their manufacturer, version or
// medium differ; no two have one whole secondary address.
std::optional<std::vector<sim::MeterIdentity>> ParseSimulatedMeters(
    const std::vector<std::string>& texts, std::string* error);

struct MeterDelay {
  std::uint32_t identification;
  std::chrono::milliseconds delay;
};

// "ID:MS" texts, each naming meters of `meters` (every meter with that
// identification number) and a delay of 0 to 60000 ms.
std::optional<std::vector<MeterDelay>> ParseMeterDelays(
    const std::vector<std::string>& texts, const std::vector<sim::MeterIdentity>& meters,
    std::string* error);

// "ID:VALUE" texts of `option`, each naming meters of `meters` (every meter
// with that identification number); the value is what follows the first colon.
struct MeterSetting {
  std::uint32_t identification;
  std::string value;
};
std::optional<std::vector<MeterSetting>> ParseMeterSettings(
    const std::vector<std::string>& texts, const std::vector<sim::MeterIdentity>& meters,
    const std::string& option, std::string* error);

// What a meter answers a data request with: "72" (variable data, the
// default), "73" (fixed data structure) or "70:CODE" (application error,
// CODE 0 to 255).
struct ReplyForm {
  sim::ReplyStructure structure = sim::ReplyStructure::kVariable;
  std::uint8_t applicationError = 0;
};
std::optional<ReplyForm> ParseReplyForm(std::string_view text, const std::string& option,
                                        std::string* error);

// Telegrams a readout takes: 1 to sim::kMaxTelegrams.
std::optional<std::uint32_t> ParseTelegramCount(std::string_view text, const std::string& option,
                                                std::string* error);

}  // namespace kv::cli
