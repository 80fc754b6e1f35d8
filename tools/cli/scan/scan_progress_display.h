// The progress of a scan on a terminal's standard error, redrawn in place on
// one line: the probes sent, the meters found and the time the probes known
// to be due will take at the pace so far. Where masks may still split into
// more probes, that time is what is left at least, and says so; with nothing
// known to be due it says the time left is not known. It clears the line
// when it goes, and whenever asked to (before a row goes to the same
// terminal).
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>

#include "tools/scan/scan_result.h"

namespace kv::cli {

class ScanProgressDisplay final : public scan::ScanObserver {
 public:
  explicit ScanProgressDisplay(std::ostream& out);
  ~ScanProgressDisplay();
  ScanProgressDisplay(const ScanProgressDisplay&) = delete;
  ScanProgressDisplay& operator=(const ScanProgressDisplay&) = delete;

  void OnProgress(const scan::ScanProgress& progress) override;
  void OnMeterFound(const scan::FoundMeter&) override {}
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  // A terminal redrawn more often than this only flickers.
  static constexpr std::chrono::milliseconds kRedrawEvery{200};

  void Draw(const std::string& text);

  std::ostream& out_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  std::size_t width_ = 0;  // of the text on the line now
};

// "12 s", "3 min 05 s", "1 h 32 min".
std::string DurationText(std::chrono::seconds duration);

}  // namespace kv::cli
