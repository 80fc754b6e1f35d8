/*
 * Draws, refreshes and wipes a countdown line from a background thread while the calling thread is
 * blocked. Begin and End set the shared state under the mutex, wipe the old line and wake the
 * thread; Run reads that state and sleeps until there is something to draw. DrawLocked and
 * ClearLocked need the mutex held by their caller. A drawnWidth_ of zero means that no notice is
 * on the terminal.
 */
#include "tools/cli/read/wait_notice.h"

#include <algorithm>

namespace kv::cli {

namespace {

// How often the time left is written again.
constexpr std::chrono::milliseconds kRedraw{250};

// Characters, not bytes: the notice holds a UTF-8 ellipsis.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so the ellipsis, E2 80 A6, counts as one
  // character.
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

}  // namespace

WaitNotice::WaitNotice(std::ostream& terminal, bool shown) : terminal_(terminal), shown_(shown) {
  if (shown_) thread_ = std::thread([this] { Run(); });
}

WaitNotice::~WaitNotice() {
  if (!shown_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    ClearLocked();
  }
  // The lock is released by now: Run needs it to see stopping_ and return, so joining while
  // holding it would hang.
  changed_.notify_all();
  thread_.join();
}

void WaitNotice::Begin(std::string waiting, std::chrono::milliseconds quiet,
                       std::chrono::milliseconds longest) {
  if (!shown_) return;
  {
    const std::lock_guard lock(mutex_);
    ClearLocked();
    const Clock::time_point now = Clock::now();
    armed_ = true;
    waiting_ = std::move(waiting);
    showAt_ = now + quiet;
    giveUpAt_ = now + longest;
  }
  // Run may be asleep without a deadline or until an older showAt_, so it has to look at the new
  // times.
  changed_.notify_all();
}

void WaitNotice::End() {
  if (!shown_) return;
  {
    const std::lock_guard lock(mutex_);
    armed_ = false;
    ClearLocked();
  }
  changed_.notify_all();
}

void WaitNotice::WriteLine(const std::string& line) {
  if (!shown_) {
    terminal_ << line << "\n" << std::flush;
    return;
  }
  const std::lock_guard lock(mutex_);
  // The notice is not redrawn here; if still armed, the thread draws it again when its redraw wait
  // of 250 ms runs out.
  ClearLocked();
  terminal_ << line << "\n" << std::flush;
}

void WaitNotice::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now < showAt_) {
      changed_.wait_until(lock, showAt_);
      continue;
    }
    DrawLocked(now);
    changed_.wait_until(lock, now + kRedraw);
  }
}

void WaitNotice::DrawLocked(Clock::time_point now) {
  // Rounded up, so 1.2 s left shows as 2 s; once the limit has passed, the line stays at 0 s.
  const auto left = std::chrono::ceil<std::chrono::seconds>(giveUpAt_ - now).count();
  const std::string text = waiting_ + " \u2026 up to " + std::to_string(left > 0 ? left : 0) + " s";
  if (text == drawn_ && drawnWidth_ > 0) return;
  // Over the notice drawn before, blanking what the new one leaves of it.
  const std::size_t width = Width(text);
  terminal_ << "\r" << text;
  if (width < drawnWidth_) terminal_ << std::string(drawnWidth_ - width, ' ');
  terminal_ << std::flush;
  drawn_ = text;
  drawnWidth_ = std::max(width, drawnWidth_);
}

void WaitNotice::ClearLocked() {
  if (drawnWidth_ == 0) return;
  terminal_ << "\r" << std::string(drawnWidth_, ' ') << "\r" << std::flush;
  drawn_.clear();
  drawnWidth_ = 0;
}

}  // namespace kv::cli
