/*
 * Turns the option texts of the simulate command into checked values: meter identities, per-meter
 * delays and settings, a reply form and a telegram count. Each parser cuts its text at colons or
 * compares it whole, converts the pieces with the small helpers below, and on the first refusal
 * writes one message to *error and returns nothing, so a caller does not get half a list. The
 * meter list has to be parsed first, because delays and settings are accepted only for
 * identification numbers found in it. The functions share no state.
 */
#include "tools/cli/simulate/simulated_meters.h"

#include <algorithm>
#include <string_view>

#include "tools/cli/common/meter_addresses.h"

namespace kv::cli {

namespace {

constexpr unsigned kMaxPrimary = 250;
constexpr unsigned kMaxDelayMs = 60000;

// The fields of "a:b:c", as many as there are.
std::vector<std::string_view> Fields(std::string_view text) {
  // There is at least one field, even for an empty text, so callers may use fields[0] without a
  // check. "1::A" gives "1", "" and "A". The fields are views into the caller's text and are valid
  // only as long as it is.
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t colon = text.find(':');
    // Without a further colon the position is npos, and substr then takes the whole rest as the
    // last field.
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    text.remove_prefix(colon + 1);
  }
}

// A decimal number from 0 to `maximum`.
std::optional<unsigned> SmallNumber(std::string_view text, unsigned maximum) {
  // Six digits at most keep the sum below one million, so the multiplication cannot overflow
  // before the maximum is checked. The limit counts characters, so "0000001" is refused although
  // its value is 1.
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > maximum) return std::nullopt;
  return value;
}

// Compares the number alone: one match is enough, even when several meters share it.
bool HasMeter(const std::vector<sim::MeterIdentity>& meters, std::uint32_t identification) {
  return std::any_of(meters.begin(), meters.end(), [identification](const sim::MeterIdentity& m) {
    return m.identification == identification;
  });
}

// A byte: decimal (0 to 255) or hex with 0x (0x00 to 0xFF).
std::optional<std::uint8_t> ByteValue(std::string_view text) {
  // A bare "0x" is too short for this branch and fails below as a decimal number, at the x. "0x1F"
  // gives 1 * 16 + 15 = 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Two hex digits reach 255 at most, so the cast at the end loses nothing.
    if (text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(2)) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint8_t>(value);
  }
  const auto value = SmallNumber(text, 255);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// The primary address is left out on purpose of the comparison: meters that differ only in it
// count as the same here.
bool SameSecondaryAddress(const sim::MeterIdentity& a, const sim::MeterIdentity& b) {
  return a.identification == b.identification && a.manufacturer == b.manufacturer &&
         a.version == b.version && a.medium == b.medium;
}

constexpr const char* kMeterForm = "ID[:PRIMARY[:MANUFACTURER[:VERSION[:MEDIUM]]]]";

}  // namespace

std::optional<std::vector<sim::MeterIdentity>> ParseSimulatedMeters(
    const std::vector<std::string>& texts, std::string* error) {
  std::vector<sim::MeterIdentity> meters;
  for (const std::string& text : texts) {
    const std::string quoted = "--meter \"" + text + "\"";
    const std::vector<std::string_view> fields = Fields(text);
    if (fields.size() > 5) {
      *error = quoted + ": " + kMeterForm + " expected";
      return std::nullopt;
    }
    sim::MeterIdentity meter;
    const auto identification = ParseIdentification(fields[0], "--meter", error);
    if (!identification) return std::nullopt;
    meter.identification = *identification;
    // The default is the meter's position on the line, so the third text gets 3 whatever the
    // earlier ones chose. The cap matters because too long a list is refused only after the loop;
    // until then the position must still fit the byte.
    meter.primaryAddress =
        static_cast<std::uint8_t>(std::min<std::size_t>(meters.size() + 1, kMaxPrimary));
    if (fields.size() >= 2 && !fields[1].empty()) {
      const auto primary = SmallNumber(fields[1], kMaxPrimary);
      if (!primary) {
        *error = quoted + ": the primary address is 0 to 250";
        return std::nullopt;
      }
      meter.primaryAddress = static_cast<std::uint8_t>(*primary);
    }
    if (fields.size() >= 3 && !fields[2].empty()) {
      const auto manufacturer = sim::EncodeManufacturer(fields[2]);
      if (!manufacturer) {
        *error = quoted + ": the manufacturer is three letters A-Z";
        return std::nullopt;
      }
      meter.manufacturer = *manufacturer;
    }
    // Only fields 3 (version) and 4 (medium) can get here, since more than five fields were
    // refused above; both take the same byte form.
    for (std::size_t f = 3; f < fields.size(); ++f) {
      const auto value = ByteValue(fields[f]);
      if (!value) {
        *error = quoted + ": the " + (f == 3 ? "version" : "medium") +
                 " is a byte, 0 to 255 or 0x00 to 0xFF";
        return std::nullopt;
      }
      (f == 3 ? meter.version : meter.medium) = *value;
    }
    // Runs after the defaults and the given fields are in place, so "12345678" and "12345678:7"
    // clash: they differ only in the primary address.
    for (const sim::MeterIdentity& other : meters) {
      if (SameSecondaryAddress(other, meter)) {
        *error = quoted + ": another meter has this identification number, manufacturer, "
                          "version and medium; meters that share a number differ in one of the "
                          "others";
        return std::nullopt;
      }
    }
    meters.push_back(meter);
  }
  if (meters.empty()) {
    *error = "--meter: no meter given";
    return std::nullopt;
  }
  // Counted after the loop, so a fault in a single text is reported ahead of a list that is too
  // long.
  if (meters.size() > kMaxMetersOnALine) {
    *error = std::to_string(meters.size()) +
             " meters given with --meter: one M-Bus line carries 250 at most";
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
    // Both parts are required and nothing may follow: "12345678:500" is a delay of 500 ms,
    // "12345678" and "12345678:500:1" are refused.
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
    // Entries keep the order of the texts, and a number given twice yields two entries; nothing is
    // merged here.
    delays.push_back({*identification, std::chrono::milliseconds(*ms)});
  }
  return delays;
}

std::optional<std::vector<MeterSetting>> ParseMeterSettings(
    const std::vector<std::string>& texts, const std::vector<sim::MeterIdentity>& meters,
    const std::string& option, std::string* error) {
  std::vector<MeterSetting> settings;
  for (const std::string& text : texts) {
    // Only the first colon separates, unlike in Fields, so that the value may hold colons itself:
    // "12345678:70:5" gives the value "70:5". An empty value passes too; judging it is left to
    // whoever uses the setting.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
      *error = option + " \"" + text + "\": ID:VALUE expected";
      return std::nullopt;
    }
    const auto identification = ParseIdentification(text.substr(0, colon), option, error);
    if (!identification) return std::nullopt;
    if (!HasMeter(meters, *identification)) {
      *error = option + " \"" + text + "\": no meter " + IdentificationText(*identification) +
               " on the line";
      return std::nullopt;
    }
    settings.push_back({*identification, text.substr(colon + 1)});
  }
  return settings;
}

std::optional<ReplyForm> ParseReplyForm(std::string_view text, const std::string& option,
                                        std::string* error) {
  if (text == "72") return ReplyForm{};
  if (text == "73") return ReplyForm{sim::ReplyStructure::kFixed, 0};
  // substr shortens its result rather than failing on a short text, so this test works for any
  // length, and once it matches, position 3 is within the text.
  if (text.substr(0, 3) == "70:") {
    // A refused code falls through to the common message below; "70:" alone ends there because its
    // code is empty.
    if (const auto code = SmallNumber(text.substr(3), 255)) {
      return ReplyForm{sim::ReplyStructure::kApplicationError, static_cast<std::uint8_t>(*code)};
    }
  }
  *error = option + " \"" + std::string(text) +
           "\": 72 (variable data), 73 (fixed data structure) or 70:CODE (application error, "
           "CODE 0 to 255) expected";
  return std::nullopt;
}

std::optional<std::uint32_t> ParseTelegramCount(std::string_view text, const std::string& option,
                                                std::string* error) {
  const auto count = SmallNumber(text, sim::kMaxTelegrams);
  // SmallNumber accepts 0, so the lower bound needs its own test.
  if (!count || *count == 0) {
    *error = option + " \"" + std::string(text) + "\": the telegrams of a readout are 1 to " +
             std::to_string(sim::kMaxTelegrams);
    return std::nullopt;
  }
  return *count;
}

}  // namespace kv::cli
