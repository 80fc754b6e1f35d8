// The CPU time a virtual line's peer (a simulated meter, a line of them)
// spends on the requests it hears, measured apart from the driver's.
#pragma once

#include <time.h>

#include "virtual_line.h"

namespace kv::bench {

inline double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Passes the line's traffic on to `peer` and adds up the CPU time it takes.
class PeerCpuMeter final : public posix::LinePeer {
 public:
  PeerCpuMeter(posix::VirtualLine& line, posix::LinePeer& peer) : line_(line), peer_(peer) {
    line_.AttachPeer(this);
  }
  ~PeerCpuMeter() override { line_.AttachPeer(&peer_); }

  void OnReceive(std::span<const BYTE> bytes, posix::Micros time) override {
    const double start = ThreadCpuMicros();
    peer_.OnReceive(bytes, time);
    micros_ += ThreadCpuMicros() - start;
  }
  void OnModemLines(bool rts, bool dtr, posix::Micros time) override {
    peer_.OnModemLines(rts, dtr, time);
  }
  double micros() const { return micros_; }

 private:
  posix::VirtualLine& line_;
  posix::LinePeer& peer_;
  double micros_ = 0;
};

}  // namespace kv::bench
