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
//    selection for its own (SlaveConfig::answersEverySelection); one that
//    does not take part in secondary addressing ignores every selection
//    (SlaveConfig::ignoresSelection), and is never selected.
//  - any other SND_UD (the global readout request CI 51 7F 7E among them) to
//    its primary address, to FE, or to FD while selected: E5. To FF: no answer.
//    Two of them change the meter:
//     - CI 51 with the bus-address record 01 7A NN (NN 0 to 250) sets its
//       primary address to NN (the readout's bus-address record follows);
//     - CI B8 to BF, the baud-rate switch of EN 13757-2 (300, 600, 1200,
//       2400, 4800, 9600, 19200, 38400): the E5 goes out at the old rate,
//       and from then on the meter talks at the new one. Unless the master
//       sends it a frame it answers at the new rate within
//       SlaveConfig::baudSwitchTimeout of line time, it falls back to the old.
//  - REQ_UD2 (C 4B/5B/6B/7B) to its primary address, to FE, or to FD while
//    selected: an RSP_UD with the next readout (or the reply SlaveConfig::reply
//    names). A meter of one telegram does not track the frame-count bit: every
//    request gets fresh data, since masters that never toggle the bit are
//    common. A meter of several telegrams does: a request whose FCB (C 0x20,
//    valid with FCV 0x10) differs from the last one's gets the next telegram,
//    one with the same FCB the last telegram again, byte for byte; after the
//    last telegram the next readout begins. SND_NKE and a selection of the
//    meter start the readout over at telegram 1 whatever the FCB.
//  - REQ_UD1 (C 4A/5A/6A/7A) likewise: E5 (it has no class 1 data).
// Frames for other addresses, frames with bad checks and stray bytes are
// ignored, and so is everything sent at another rate than the meter's (see
// OnBytes with a rate).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tools/simulator/answer.h"
#include "tools/simulator/bus_line.h"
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

// What the meter answers a class 2 data request with.
enum class ReplyStructure {
  kVariable,          // CI 72 with its records (meter_readout.h)
  kFixed,             // CI 73 (fixed_structure_reply.h)
  kApplicationError,  // CI 70 with SlaveConfig::applicationError
};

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
  // A meter without secondary addressing: it never answers a selection and
  // is never selected, so it is read at its primary address only.
  bool ignoresSelection = false;
  // Telegrams a readout takes (1 to kMaxTelegrams).
  std::uint32_t telegrams = 1;
  ReplyStructure reply = ReplyStructure::kVariable;
  std::uint8_t applicationError = 0;
  // How long after a baud-rate switch the meter waits for the master at the
  // new rate before it falls back to the old one.
  std::chrono::milliseconds baudSwitchTimeout{3000};
};

inline constexpr std::uint32_t kMaxTelegrams = 64;

// The rate a baud-rate switch (CI B8 to BF) asks for, or 0 for another CI.
std::uint32_t SwitchedBaud(std::uint8_t controlInfo);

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
  // The same, the last of them gone at `end` on the line's time scale, sent
  // at `baud` when the line has a rate (a pseudo-terminal has none). Bytes
  // sent at another rate than the meter's are not heard: its UART would read
  // them as noise, which never forms a frame, and drops any frame begun. A
  // baud-rate switch not confirmed by `end` falls back first (Tick).
  std::vector<Answer> OnBytes(std::span<const std::uint8_t> bytes, LineTime end,
                              std::optional<std::uint32_t> baud);
  // Line time has reached `now`: a baud-rate switch the master has not
  // confirmed within its time-out falls back to the old rate.
  void Tick(LineTime now);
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
  // The primary address in config().meter follows the master's writes.
  const SlaveConfig& config() const { return config_; }
  // The rate it talks at now.
  std::uint32_t baud() const { return baud_; }
  // True while a baud-rate switch waits for the master at the new rate.
  bool awaitsBaudConfirmation() const { return switch_.has_value(); }
  const SlaveCounters& counters() const { return counters_; }
  const FrameParser& parser() const { return parser_; }
  // Index of the readout the next RSP_UD will carry (see BuildReadout).
  std::uint32_t nextReadoutIndex() const { return nextReadout_; }

 private:
  enum class Reach { kNotForUs, kForUs, kBroadcast };
  struct BaudSwitch {
    std::uint32_t oldBaud;
    std::optional<LineTime> deadline;  // none when the switch came without a time
  };

  Reach ReachOf(std::uint8_t address) const;
  std::optional<Answer> OnShortFrame(const Frame& frame);
  std::optional<Answer> OnLongFrame(const Frame& frame);
  Answer Acknowledge();
  Answer UserData(std::uint8_t control);
  MeterReadout NextTelegram();
  void StartReadoutOver();
  std::optional<Answer> OnDataForUs(const Frame& frame);
  Answer Send(Answer answer);
  FaultKind FaultFor(AnswerKind kind);
  std::vector<std::uint8_t> RivalAnswer(const Answer& answer) const;
  std::vector<Answer> Respond(const std::vector<Frame>& frames);

  SlaveConfig config_;
  FrameParser parser_;
  bool selected_ = false;
  std::uint32_t nextReadout_ = 0;
  std::uint32_t baud_;
  std::optional<BaudSwitch> switch_;
  std::uint64_t switches_ = 0;
  std::optional<LineTime> now_;  // the end of the bytes being handled, when known
  std::uint32_t nextTelegram_ = 1;
  std::optional<bool> lastFcb_;            // of the last REQ_UD2 answered, when valid
  std::optional<MeterReadout> lastTelegram_;
  FaultPlan plan_;
  std::uint64_t answersInPlanScope_ = 0;
  std::optional<FaultPlan> oneShot_;
  SlaveCounters counters_;
  AnswerFilter filter_;
};

}  // namespace kv::sim
