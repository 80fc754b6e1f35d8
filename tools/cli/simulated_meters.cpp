/*
 * Parses the colon-separated texts of the simulate command into meter identities and response
 * delays. Both parsers split a text with Fields, convert the parts, and stop at the first bad one
 * with a message in *error and an empty result, so a caller never gets a partial list. The meters
 * have to be parsed first, since each delay must name one of them.
 */
#include "tools/cli/simulated_meters.h"

#include <algorithm>
#include <string_view>

#include "tools/cli/meter_addresses.h"

namespace kv::cli {

namespace {

constexpr unsigned kMaxPrimary = 250;
constexpr unsigned kMaxDelayMs = 60000;

// The fields of "a:b:c", as many as there are.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  // Always yields at least one field and keeps empty ones: "" gives one empty field, and "5:"
  // gives "5" and "". The views point into the caller's text, which must outlive them.
  for (;;) {
    const std::size_t colon = text.find(':');
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    text.remove_prefix(colon + 1);
  }
}

// A decimal number from 0 to `maximum`.
std::optional<unsigned> SmallNumber(std::string_view text, unsigned maximum) {
  // Six digits at most keep the value below a million, so the multiplication can't overflow. Long
  // zero padding such as "0000001" is refused too.
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > maximum) return std::nullopt;
  return value;
}

bool HasMeter(const std::vector<sim::MeterIdentity>& meters, std::uint32_t identification) {
  return std::any_of(meters.begin(), meters.end(), [identification](const sim::MeterIdentity& m) {
    return m.identification == identification;
  });
}

}  // namespace

std::optional<std::vector<sim::MeterIdentity>> ParseSimulatedMeters(
    const std::vector<std::string>& texts, std::string* error) {
  std::vector<sim::MeterIdentity> meters;
  std::vector<std::uint32_t> identifications;
  for (const std::string& text : texts) {
    const std::string quoted = "--meter \"" + text + "\"";
    const std::vector<std::string_view> fields = Fields(text);
    if (fields.size() > 3) {
      *error = quoted + ": ID[:PRIMARY[:MANUFACTURER]] expected";
      return std::nullopt;
    }
    sim::MeterIdentity meter;
    // No message is composed here: the error pointer goes to ParseIdentification, which is relied
    // on to explain the refusal.
    const auto identification = ParseIdentification(fields[0], "--meter", error);
    if (!identification) return std::nullopt;
    meter.identification = *identification;
    // Counts the meters already accepted, so the third text gets 3 even if the second chose 9. The
    // cap keeps the cast within a byte for an overlong list, which is judged only after the loop.
    meter.primaryAddress =
        static_cast<std::uint8_t>(std::min<std::size_t>(meters.size() + 1, kMaxPrimary));
    if (fields.size() >= 2) {
      const auto primary = SmallNumber(fields[1], kMaxPrimary);
      if (!primary) {
        *error = quoted + ": the primary address is 0 to 250";
        return std::nullopt;
      }
      meter.primaryAddress = static_cast<std::uint8_t>(*primary);
    }
    // Without a third field the manufacturer stays as MeterIdentity initialises it. To give one,
    // the primary address must be given as well, since fields go by position.
    if (fields.size() == 3) {
      const auto manufacturer = sim::EncodeManufacturer(fields[2]);
      if (!manufacturer) {
        *error = quoted + ": the manufacturer is three letters A-Z";
        return std::nullopt;
      }
      meter.manufacturer = *manufacturer;
    }
    meters.push_back(meter);
    identifications.push_back(meter.identification);
  }
  // Looks at all identifications together, so it can run only once the whole list is known.
  if (std::string why = CheckMetersOfALine(identifications, "--meter"); !why.empty()) {
    *error = why;
    return std::nullopt;
  }
  return meters;
}

std::optional<std::vector<MeterDelay>> ParseMeterDelays(
    const std::vector<std::string>& texts, const std::vector<sim::MeterIdentity>& meters,
    std::string* error) {
  std::vector<MeterDelay> delays;
  for (const std::string& text : texts) {
    const std::string quoted = "--meter-delay \"" + text + "\"";
    const std::vector<std::string_view> fields = Fields(text);
    if (fields.size() != 2) {
      *error = quoted + ": ID:MS expected";
      return std::nullopt;
    }
    const auto identification = ParseIdentification(fields[0], "--meter-delay", error);
    if (!identification) return std::nullopt;
    if (!HasMeter(meters, *identification)) {
      *error = quoted + ": no meter " + IdentificationText(*identification) + " on the line";
      return std::nullopt;
    }
    const auto ms = SmallNumber(fields[1], kMaxDelayMs);
    if (!ms) {
      *error = quoted + ": the delay is 0 to 60000 ms";
      return std::nullopt;
    }
    // Repeated entries for one meter are kept in the order given; choosing between them is left to
    // the caller.
    delays.push_back({*identification, std::chrono::milliseconds(*ms)});
  }
  return delays;
}

}  // namespace kv::cli
