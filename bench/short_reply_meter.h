// A meter with a short record set on the virtual line, for the benchmarks
// of its polls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/mbus/sample_telegrams.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::bench {

// A meter with a short record set, as most real meters have: its RSP_UD
// carries the first nine records of the sample meter (identification,
// energy, volume, temperatures) in 79 bytes. It acknowledges every long
// frame and answers every short one with that frame, each after 20 ms.
class ShortReplyMeter final : public posix::LinePeer {
 public:
  static constexpr std::size_t kRecords = 9;

  explicit ShortReplyMeter(posix::VirtualLine& line) : line_(line), reply_(Reply()) {
    line_.AttachPeer(this);
  }
  ~ShortReplyMeter() override { line_.AttachPeer(nullptr); }

  void OnReceive(std::span<const BYTE> bytes, posix::Micros time) override {
    if (bytes.empty()) return;
    static constexpr BYTE kAcknowledge[] = {0xE5};
    const std::span<const BYTE> answer =
        bytes[0] == 0x10 ? std::span<const BYTE>(reply_) : std::span<const BYTE>(kAcknowledge);
    line_.DeliverPaced(answer, time + kDelayMicros);
  }
  std::size_t size() const { return reply_.size(); }

 private:
  static constexpr posix::Micros kDelayMicros = 20000;
  static std::vector<std::uint8_t> Reply() {
    std::vector<std::uint8_t> records;
    for (std::size_t r = 0; r < kRecords; ++r) {
      const auto& bytes = test::SampleRecords()[r].bytes;
      records.insert(records.end(), bytes.begin(), bytes.end());
    }
    return test::RspUd(records);
  }

  posix::VirtualLine& line_;
  std::vector<std::uint8_t> reply_;
};

}  // namespace kv::bench
