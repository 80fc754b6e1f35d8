// The scan's telegrams on the line, each with its answer read the way a
// scan must read it: nobody, one meter (a single clean E5), or several
// (anything else, since meters answering at once garble each other, or
// answer one after the other). An unanswered telegram is repeated as often
// as the retries allow. Once the line fails every later call returns at once
// as unanswered, and failed() tells why.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/scan/identity_reply.h"
#include "tools/scan/scan_line.h"
#include "tools/scan/scan_telegrams.h"
#include "tools/scan/secondary_address.h"

namespace kv::scan {

enum class Answers { kNobody, kOne, kSeveral };

struct ProbeSettings {
  std::uint32_t listenMs = 0;  // how long to wait for answers (response_wait.h)
  unsigned retries = 0;        // repeats of an unanswered telegram
};

struct TelegramCounts {
  std::uint64_t selections = 0;
  std::uint64_t dataRequests = 0;
  std::uint64_t resets = 0;

  std::uint64_t total() const { return selections + dataRequests + resets; }
};

class MeterProber {
 public:
  MeterProber(ScanLine& line, ProbeSettings settings) : line_(line), settings_(settings) {}

  // Selects the meters that match `mask`.
  Answers Select(const SecondaryMask& mask);
  // SND_NKE to `address`.
  Answers Reset(std::uint8_t address);
  // REQ_UD2 to `address`, and who its reply names.
  IdentityReading RequestData(std::uint8_t address, FrameCount count = FrameCount::kFirst);

  // Called after every telegram sent; empty: nothing.
  void SetOnTelegram(std::function<void()> onTelegram) { onTelegram_ = std::move(onTelegram); }

  bool failed() const { return failure_.has_value(); }
  const std::string& failure() const { return *failure_; }
  const TelegramCounts& counts() const { return counts_; }

 private:
  // Sends `telegram` until something answers or the retries are spent.
  std::optional<LineReply> Send(const std::vector<std::uint8_t>& telegram, std::uint64_t& counter);

  ScanLine& line_;
  ProbeSettings settings_;
  TelegramCounts counts_;
  std::optional<std::string> failure_;
  std::function<void()> onTelegram_;
};

}  // namespace kv::scan
