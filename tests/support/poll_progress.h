// The polls that the lines of a threaded host have made, for the threads that
// churn beside them: a churning thread makes one round per poll it sees made,
// so that it runs from the first poll to the last, and never sleeps.
#pragma once

#include <atomic>

namespace kv::test {

class PollProgress {
 public:
  explicit PollProgress(int total) : total_(total) {}

  void Add(int polls) {
    done_.fetch_add(polls);
    done_.notify_all();
  }

  // Waits until more than `seen` polls have been made, and sets `seen` to
  // how many; false once every poll has been made.
  bool WaitBeyond(int& seen) {
    int now = done_.load();
    while (now == seen && now < total_) {
      done_.wait(now);
      now = done_.load();
    }
    seen = now;
    return now < total_;
  }

 private:
  const int total_;
  std::atomic<int> done_{0};
};

// One line's share of the polls: counted one by one, and when the line ends
// early, the rest at once, so that the churning threads still come to an end.
class LinePolls {
 public:
  LinePolls(PollProgress& progress, int polls) : progress_(progress), left_(polls) {}
  ~LinePolls() { progress_.Add(left_); }
  LinePolls(const LinePolls&) = delete;
  LinePolls& operator=(const LinePolls&) = delete;

  void CountOne() {
    --left_;
    progress_.Add(1);
  }

 private:
  PollProgress& progress_;
  int left_;
};

}  // namespace kv::test
