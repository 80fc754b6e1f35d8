// The scan against lines of simulated meters on the virtual line
// (support/line_access_on_virtual_line.h), and the meters of such lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/line_access_on_virtual_line.h"
#include "tools/scan/primary_scan.h"
#include "tools/scan/secondary_search.h"
#include "tools/simulator/meter_identity.h"

namespace kv::test {

inline constexpr std::uint32_t kScanBaud = 2400;
inline constexpr std::int32_t kScanBaudIndex = 4;

// A meter of the bus: its identification number in decimal, manufacturer
// letters, version, medium and primary address.
struct BusMeter {
  std::uint32_t identification;
  const char* manufacturer = "KVD";
  std::uint8_t version = 1;
  std::uint8_t medium = sim::kMediumHeat;
  int primary = -1;  // -1: its place on the bus (1, 2, ...)
};

inline scan::SecondaryAddress AddressOf(const sim::MeterIdentity& meter) {
  return {sim::DecimalToBcd(meter.identification), meter.manufacturer, meter.version, meter.medium};
}

inline std::vector<sim::SlaveConfig> Configs(const std::vector<BusMeter>& meters,
                                             sim::FdReset fdReset) {
  std::vector<sim::SlaveConfig> configs;
  for (const BusMeter& m : meters) {
    sim::SlaveConfig config;
    config.meter.identification = m.identification;
    config.meter.manufacturer = *sim::EncodeManufacturer(m.manufacturer);
    config.meter.version = m.version;
    config.meter.medium = m.medium;
    config.meter.primaryAddress = static_cast<std::uint8_t>(
        m.primary >= 0 ? m.primary : static_cast<int>(configs.size()) + 1);
    config.fdReset = fdReset;
    configs.push_back(config);
  }
  return configs;
}

// The scan on a simulated line, and what the tests ask of both.
class ScanOnVirtualLine {
 public:
  explicit ScanOnVirtualLine(std::vector<sim::SlaveConfig> meters, std::uint32_t baud = kScanBaud,
                             std::int32_t baudIndex = kScanBaudIndex)
      : line_(std::move(meters), baud, baudIndex) {
    EXPECT_EQ(line_.failure(), "");
  }

  scan::ProbeSettings Settings(unsigned retries = 0) const { return line_.Settings(retries); }

  scan::ScanResult Secondary(scan::SecondaryMask mask = {}, scan::ProbeSettings settings = {},
                             scan::ScanObserver* observer = nullptr) {
    if (settings.listenMs == 0) settings = Settings();
    scan::MeterProber prober(scanLine(), settings);
    return scan::SearchSecondary(prober, mask, observer);
  }

  scan::ScanResult Primary(scan::ProbeSettings settings = {}) {
    if (settings.listenMs == 0) settings = Settings();
    scan::MeterProber prober(scanLine(), settings);
    return scan::ScanPrimary(prober, nullptr);
  }

  // The line the scans go over: the driver's line access, or what a test
  // puts between it and the scan (a converter that echoes, a noisy line).
  scan::ScanLine& accessLine() { return line_.scanLine(); }
  void UseLine(scan::ScanLine* line) { over_ = line; }
  scan::ScanLine& scanLine() { return over_ != nullptr ? *over_ : line_.scanLine(); }

  // The secondary addresses of the bus's meters, sorted.
  std::vector<scan::SecondaryAddress> Addresses() {
    std::vector<scan::SecondaryAddress> all;
    for (std::size_t i = 0; i < bus().size(); ++i) {
      all.push_back(AddressOf(bus().meter(i).config().meter));
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  bool ready() const { return line_.failure().empty(); }
  sim::MeterBus& bus() { return line_.bus(); }
  posix::VirtualClock& clock() { return line_.clock(); }
  posix::VirtualLine& line() { return line_.line(); }

 private:
  LineAccessOnVirtualLine line_;
  scan::ScanLine* over_ = nullptr;
};

// The addresses a scan found, sorted.
inline std::vector<scan::SecondaryAddress> Found(const scan::ScanResult& result) {
  std::vector<scan::SecondaryAddress> found;
  for (const scan::FoundMeter& meter : result.meters) found.push_back(meter.address);
  std::sort(found.begin(), found.end());
  return found;
}

inline std::string Describe(const std::vector<scan::SecondaryAddress>& addresses) {
  std::string text;
  for (const scan::SecondaryAddress& a : addresses) text += " " + scan::AddressText(a);
  return text.empty() ? " (none)" : text;
}

inline std::string Describe(const std::vector<scan::Unresolved>& unresolved) {
  std::string text;
  for (const scan::Unresolved& u : unresolved) text += " [" + u.where + ": " + u.why + "]";
  return text.empty() ? " (none)" : text;
}

}  // namespace kv::test
