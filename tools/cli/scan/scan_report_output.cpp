#include "tools/cli/scan/scan_report_output.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "tools/scan/meter_description.h"

namespace kv::cli {

namespace {

using Row = std::array<std::string, 6>;
// Wide enough for the headings and the common media; a longer medium name
// pushes the rest of its row along.
constexpr std::array<std::size_t, 6> kWidths = {14, 12, 7, 16, 7, 16};

bool Shared(const std::vector<scan::FoundMeter>& meters, std::uint32_t identification) {
  return std::count_if(meters.begin(), meters.end(), [&](const scan::FoundMeter& m) {
           return m.address.identification == identification;
         }) > 1;
}

// Width in characters: the medium names hold a multi-byte "°".
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void PrintRow(const Row& row, std::ostream& out) {
  std::string line;
  for (Row::size_type c = 0; c < row.size(); ++c) {
    line += row[c];
    if (c + 1 < row.size()) {
      line += std::string(std::max(kWidths[c], Width(row[c])) - Width(row[c]) + 2, ' ');
    }
  }
  out << line << "\n";
}

// What a mask fixes of each field; none where it leaves any of it open.
struct KnownFields {
  std::string identification;  // the digits, F where open
  std::optional<std::uint16_t> manufacturer;
  std::optional<std::uint8_t> version;
  std::optional<std::uint8_t> medium;
};

KnownFields Known(const scan::SecondaryMask& mask) {
  using Byte = scan::SecondaryMask::ManufacturerByte;
  constexpr std::uint8_t kAny = scan::SecondaryMask::kAnyByte;
  KnownFields known;
  known.identification = mask.Text().substr(0, 8);
  if (mask.ManufacturerByteOf(Byte::kLow) != kAny && mask.ManufacturerByteOf(Byte::kHigh) != kAny) {
    known.manufacturer = mask.manufacturer();
  }
  if (mask.version() != kAny) known.version = mask.version();
  if (mask.medium() != kAny) known.medium = mask.medium();
  return known;
}

template <typename T, typename F>
nlohmann::ordered_json OrNull(const std::optional<T>& value, F show) {
  return value ? nlohmann::ordered_json(show(*value)) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::vector<std::uint32_t> SharedIdentifications(const std::vector<scan::FoundMeter>& meters) {
  std::vector<std::uint32_t> shared;
  for (const scan::FoundMeter& meter : meters) {
    const std::uint32_t id = meter.address.identification;
    if (Shared(meters, id) && std::find(shared.begin(), shared.end(), id) == shared.end()) {
      shared.push_back(id);
    }
  }
  return shared;
}

nlohmann::ordered_json ScanReportJson(const scan::ScanResult& result) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const scan::FoundMeter& meter : result.meters) {
    const scan::SecondaryAddress& a = meter.address;
    nlohmann::ordered_json entry;
    entry["status"] = "found";
    entry["identification"] = scan::IdentificationText(a.identification);
    entry["manufacturer"] = scan::ManufacturerText(a.manufacturer);
    entry["version"] = a.version;
    entry["medium"] = scan::MediumText(a.medium);
    entry["mediumCode"] = a.medium;
    entry["primary"] = meter.primary ? nlohmann::ordered_json(*meter.primary) : nullptr;
    entry["address"] = scan::AddressText(a);
    entry["sharesIdentification"] = Shared(result.meters, a.identification);
    list.push_back(std::move(entry));
  }
  for (const scan::Unresolved& u : result.unresolved) {
    const KnownFields known = u.mask ? Known(*u.mask) : KnownFields{};
    auto same = [](auto value) { return value; };
    nlohmann::ordered_json entry;
    entry["status"] = "unresolved";
    entry["identification"] = u.mask ? nlohmann::ordered_json(known.identification) : nullptr;
    entry["manufacturer"] =
        OrNull(known.manufacturer, [](std::uint16_t m) { return scan::ManufacturerText(m); });
    entry["version"] = OrNull(known.version, same);
    entry["medium"] = OrNull(known.medium, [](std::uint8_t m) { return scan::MediumText(m); });
    entry["mediumCode"] = OrNull(known.medium, same);
    entry["primary"] = OrNull(u.primary, same);
    entry["address"] = u.mask ? nlohmann::ordered_json(u.mask->Text()) : nullptr;
    entry["named"] = OrNull(u.named, [](const scan::SecondaryAddress& a) { return scan::AddressText(a); });
    entry["cause"] = u.why;
    list.push_back(std::move(entry));
  }
  return list;
}

void PrintScanTableHeading(std::ostream& out) {
  PrintRow({"Identification", "Manufacturer", "Version", "Medium", "Primary", "Address"}, out);
}

void PrintScanTableRow(const scan::FoundMeter& meter, std::ostream& out) {
  const scan::SecondaryAddress& a = meter.address;
  PrintRow({scan::IdentificationText(a.identification), scan::ManufacturerText(a.manufacturer),
            std::to_string(a.version), scan::MediumText(a.medium),
            meter.primary ? std::to_string(*meter.primary) : "-", scan::AddressText(a)},
           out);
}

void PrintUnresolvedRows(const std::vector<scan::Unresolved>& unresolved, std::ostream& out) {
  for (const scan::Unresolved& u : unresolved) {
    const KnownFields known = u.mask ? Known(*u.mask) : KnownFields{};
    auto or_ = [](const auto& value, auto show) { return value ? show(*value) : std::string("?"); };
    PrintRow({u.mask ? known.identification : "?",
              or_(known.manufacturer, [](std::uint16_t m) { return scan::ManufacturerText(m); }),
              or_(known.version, [](std::uint8_t v) { return std::to_string(v); }),
              or_(known.medium, [](std::uint8_t m) { return scan::MediumText(m); }),
              or_(u.primary, [](std::uint8_t p) { return std::to_string(p); }),
              u.mask ? u.mask->Text() : "?"},
             out);
    out << "  not made out: " << u.why << "\n";
  }
}

}  // namespace kv::cli
