// The scan's telegrams on the line, each with its answer read the way a
// scan must read it: nobody, one meter (a single clean E5), or several
// (anything else, since meters answering at once garble each other, or
// answer one after the other). An unanswered telegram is repeated as often
// as the retries allow. Once the line fails every later call returns at once
// as unanswered, and failed() tells why; so does every call once a stop was
// asked for (Ctrl-C), and interrupted() tells that.
//
// A level converter with local echo puts a copy of each request in front of
// the answer. A meter never sends a master's telegram, so an exact copy at
// the head of a reply is dropped here (and counted), whether or not the port
// below has dropped it already.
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
  std::uint64_t writes = 0;  // other SND_UD: a new primary address, a baud-rate switch
  // Telegrams something answered, and replies that began with the request's echo.
  std::uint64_t answered = 0;
  std::uint64_t echoes = 0;

  std::uint64_t total() const { return selections + dataRequests + resets + writes; }
};

class MeterProber {
 public:
  MeterProber(ScanLine& line, ProbeSettings settings) : line_(line), settings_(settings) {}

  // Selects the meters that match `mask`.
  Answers Select(const SecondaryMask& mask);
  // SND_NKE to `address`.
  Answers Reset(std::uint8_t address);
  // Any other SND_UD (`telegram` whole), answered as a selection is: E5 from one meter.
  Answers Write(const std::vector<std::uint8_t>& telegram);
  // REQ_UD2 to `address`, and who its reply names.
  IdentityReading RequestData(std::uint8_t address, FrameCount count = FrameCount::kFirst);

  // Called after every telegram sent; empty: nothing.
  void SetOnTelegram(std::function<void()> onTelegram) { onTelegram_ = std::move(onTelegram); }

  // Asked before every telegram; true stops the scan there.
  void SetStopRequest(std::function<bool()> stop) { stop_ = std::move(stop); }

  bool failed() const { return failure_.has_value(); }
  bool interrupted() const { return interrupted_; }
  // The line failed or a stop was asked for: no telegram goes out any more.
  bool ended() const { return failed() || interrupted_; }
  const std::string& failure() const { return *failure_; }
  const TelegramCounts& counts() const { return counts_; }

 private:
  // Sends `telegram` until something answers or the retries are spent.
  std::optional<LineReply> Send(const std::vector<std::uint8_t>& telegram, std::uint64_t& counter);
  // Takes the request's echo off the head of `reply`.
  void DropEcho(const std::vector<std::uint8_t>& telegram, LineReply& reply);

  ScanLine& line_;
  ProbeSettings settings_;
  TelegramCounts counts_;
  std::optional<std::string> failure_;
  std::function<void()> onTelegram_;
  std::function<bool()> stop_;
  bool interrupted_ = false;
};

}  // namespace kv::scan
