// A heat meter as an EN 13757-2/-3 slave, independent of any transport: feed
// it the bytes a master sends, and it returns the answers to put on the line,
// with their timing as data. It never sleeps and never reads a clock.
//
// What it answers (A is the frame's address field):
//  - SND_NKE (C 40) to its primary address, to FE, or to FD (while selected,
//    or always: see FdReset): E5, and it is deselected. To FF (broadcast):
//    deselected, no answer.
//  - SND_UD (C 43/53/63/73) to FD with CI 52 and an 8-byte secondary address:
//    a match (see MatchesSelection) selects it and is answered with E5; any
//    other address deselects it, unanswered. A faulty meter may take every
//    selection for its own (SlaveConfig::answersEverySelection).
//  - any other SND_UD (the global readout request CI 51 7F 7E among them) to
//    its primary address, to FE, or to FD while selected: E5. To FF: no answer.
//  - REQ_UD2 (C 4B/5B/6B/7B) to its primary address, to FE, or to FD while
//    selected: an RSP_UD with the next readout. The frame-count bit is not
//    tracked: every request gets fresh data, since masters that never toggle
//    the bit are common.
//  - REQ_UD1 (C 4A/5A/6A/7A) likewise: E5 (it has no class 1 data).
// Frames for other addresses, frames with bad checks and stray bytes are
// ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tools/simulator/answer.h"
#include "tools/simulator/fault_plan.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/frame_parser.h"
#include "tools/simulator/meter_identity.h"
#include "tools/simulator/meter_readout.h"

namespace kv::sim {

// How a meter takes SND_NKE to FD, the address of the selected slave. Many
// meters answer it whether they are selected or not, and common masters rely
// on that (some ping FD before they select, and give up without an E5);
// the strict reading answers it only while selected. On a line of several
// meters that always answer, every one of them answers at once.
enum class FdReset { kAlwaysAnswered, kAnsweredWhileSelected };

struct SlaveConfig {
  MeterIdentity meter;
  // `kestrovalde simulate` answers always unless told otherwise.
  FdReset fdReset = FdReset::kAnsweredWhileSelected;
  std::uint32_t baud = 2400;
  // EN 13757-2 lets a slave answer 11 bit times to (330 bit times + 50 ms)
  // after the request.
  std::chrono::milliseconds responseDelay{20};
  FaultSettings faultSettings;
  // A faulty meter that acknowledges every selection by secondary address,
  // whatever address it names, and is then selected.
  bool answersEverySelection = false;
};

struct SlaveCounters {
  std::uint64_t framesReceived = 0;    // frames that passed every check
  std::uint64_t requestsAnswered = 0;  // transactions served, faulty answers included
  std::uint64_t readouts = 0;          // RSP_UD frames built
  std::uint64_t faultsInjected = 0;
};

class MeterSlave {
 public:
  explicit MeterSlave(SlaveConfig config = {});

  // Bytes the master sent; returns the answers they call for, in order.
  std::vector<Answer> OnBytes(std::span<const std::uint8_t> bytes);
  // The line has been idle: a frame left unfinished is given up (see
  // FrameParser::FlushIncomplete).
  std::vector<Answer> OnLineIdle();
  // One frame that passed the link-layer checks.
  std::optional<Answer> OnFrame(const Frame& frame);

  // Faults from now on, counted afresh.
  void SetFaultPlan(const FaultPlan& plan);
  // A fault for the next answer in `scope` only, ahead of the plan.
  void InjectNext(FaultKind kind, FaultScope scope = FaultScope::kUserData);
  // Called with every answer after any fault, to change it further: a
  // hostile meter, or a line that loses or damages particular bytes.
  using AnswerFilter = std::function<void(Answer&)>;
  void SetAnswerFilter(AnswerFilter filter) { filter_ = std::move(filter); }

  bool isSelected() const { return selected_; }
  const SlaveConfig& config() const { return config_; }
  const SlaveCounters& counters() const { return counters_; }
  const FrameParser& parser() const { return parser_; }
  // Index of the readout the next RSP_UD will carry (see BuildReadout).
  std::uint32_t nextReadoutIndex() const { return nextReadout_; }

 private:
  enum class Reach { kNotForUs, kForUs, kBroadcast };

  Reach ReachOf(std::uint8_t address) const;
  std::optional<Answer> OnShortFrame(const Frame& frame);
  std::optional<Answer> OnLongFrame(const Frame& frame);
  Answer Acknowledge();
  Answer UserData();
  Answer Send(Answer answer);
  FaultKind FaultFor(AnswerKind kind);
  std::vector<std::uint8_t> RivalAnswer(const Answer& answer) const;
  std::vector<Answer> Respond(const std::vector<Frame>& frames);

  SlaveConfig config_;
  FrameParser parser_;
  bool selected_ = false;
  std::uint32_t nextReadout_ = 0;
  FaultPlan plan_;
  std::uint64_t answersInPlanScope_ = 0;
  std::optional<FaultPlan> oneShot_;
  SlaveCounters counters_;
  AnswerFilter filter_;
};

}  // namespace kv::sim
