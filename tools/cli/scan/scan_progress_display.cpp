#include "tools/cli/scan/scan_progress_display.h"

#include <cstdio>
#include <string>

namespace kv::cli {

ScanProgressDisplay::ScanProgressDisplay(std::ostream& out) : out_(out) {}

ScanProgressDisplay::~ScanProgressDisplay() { Clear(); }

void ScanProgressDisplay::Clear() {
  if (width_ == 0) return;
  out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

void ScanProgressDisplay::OnProgress(const scan::ScanProgress& progress) {
  const Clock::time_point now = Clock::now();
  if (now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  std::string text = std::to_string(progress.telegrams) + " probes, " +
                     std::to_string(progress.metersFound) +
                     (progress.metersFound == 1 ? " meter" : " meters") + " found";
  if (progress.telegrams > 0 && progress.probesDue > 0) {
    const auto perProbe = (now - start_) / progress.telegrams;
    const auto left = std::chrono::ceil<std::chrono::seconds>(
        perProbe * static_cast<Clock::rep>(progress.probesDue));
    text += (progress.mayGrow ? ", at least " : ", about ") + DurationText(left) + " left";
  } else if (progress.mayGrow) {
    text += ", time left not known yet";
  }
  Draw(text);
}

void ScanProgressDisplay::Draw(const std::string& text) {
  out_ << '\r' << text;
  if (text.size() < width_) out_ << std::string(width_ - text.size(), ' ');
  out_ << std::flush;
  width_ = std::max(width_, text.size());
}

std::string DurationText(std::chrono::seconds duration) {
  const long long total = duration.count();
  char text[32];
  if (total < 60) {
    std::snprintf(text, sizeof text, "%lld s", total);
  } else if (total < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %02lld min", total / 3600, total / 60 % 60);
  }
  return text;
}

}  // namespace kv::cli
