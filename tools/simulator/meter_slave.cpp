/*
 * Turns a master's bytes into the answers of one simulated meter. The parser cuts the bytes into
 * frames, each frame is dispatched by its kind, control field and address, and whatever answer
 * results leaves through Send, which stamps it with the current rate before a fault and then the
 * filter may alter it. The selection, the place in a readout of several telegrams and an
 * unconfirmed baud-rate switch carry over from one request to the next. Time comes only from the
 * caller, so a switch falls back only when Tick runs, directly or through the timed OnBytes.
 */
#include "tools/simulator/meter_slave.h"

#include <algorithm>
#include <iterator>

#include "tools/simulator/fault_injection.h"
#include "tools/simulator/fixed_structure_reply.h"

namespace kv::sim {
namespace {

constexpr std::uint8_t kSelectedSlaveAddress = 0xFD;
constexpr std::uint8_t kTestAddress = 0xFE;  // every slave answers
constexpr std::uint8_t kBroadcastAddress = 0xFF;  // no slave answers
constexpr std::uint8_t kSelectionInfo = 0x52;
constexpr std::uint8_t kDataSend = 0x51;
// The bus-address record: 8-bit integer (DIF 01), VIF 7A.
constexpr std::uint8_t kBusAddressDif = 0x01;
constexpr std::uint8_t kBusAddressVif = 0x7A;
constexpr std::uint8_t kMaxPrimaryAddress = 250;
constexpr std::uint8_t kFirstBaudSwitch = 0xB8;
constexpr std::uint32_t kSwitchRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
constexpr std::uint8_t kFcb = 0x20;
constexpr std::uint8_t kFcv = 0x10;

// C fields with the frame-count and frame-count-valid bits (0x30) masked off.
constexpr std::uint8_t kFcbMask = 0xCF;
constexpr std::uint8_t kSndNke = 0x40;
constexpr std::uint8_t kSndUd = 0x43;
constexpr std::uint8_t kReqUd1 = 0x4A;
constexpr std::uint8_t kReqUd2 = 0x4B;

bool InScope(FaultScope scope, AnswerKind kind) {
  return scope == FaultScope::kAllAnswers || kind == AnswerKind::kUserData;
}

// True when the bytes are exactly one frame that passes every check.
bool IsValidFrame(std::span<const std::uint8_t> bytes) {
  FrameParser parser;
  // Feed has to run before the two counters are read; the && operators guarantee that order.
  return parser.Feed(bytes).size() == 1 && parser.pendingBytes() == 0 &&
         parser.discardedBytes() == 0;
}

}  // namespace

std::uint32_t SwitchedBaud(std::uint8_t controlInfo) {
  // The table has eight rates, so B8 to BF pass and C0 is the first value refused. BB gives index
  // 3, 2400 baud.
  if (controlInfo < kFirstBaudSwitch || controlInfo >= kFirstBaudSwitch + std::size(kSwitchRates)) {
    return 0;
  }
  return kSwitchRates[controlInfo - kFirstBaudSwitch];
}

MeterSlave::MeterSlave(SlaveConfig config) : config_(config), baud_(config.baud) {
  // A configured 0 becomes 1, so the telegram number and count handed to BuildTelegram start at 1.
  config_.telegrams = std::clamp<std::uint32_t>(config_.telegrams, 1, kMaxTelegrams);
}

std::vector<Answer> MeterSlave::OnBytes(std::span<const std::uint8_t> bytes) {
  // Without a time, a switch made by these bytes gets no deadline, and Tick then leaves it in
  // place however late it is called.
  now_.reset();
  return Respond(parser_.Feed(bytes));
}

std::vector<Answer> MeterSlave::OnBytes(std::span<const std::uint8_t> bytes, LineTime end,
                                        std::optional<std::uint32_t> baud) {
  // The fallback comes before the rate comparison because it may change baud_: bytes sent at the
  // old rate after the time-out must be heard again.
  Tick(end);
  if (baud && *baud != baud_) {
    parser_.Reset();
    return {};
  }
  now_ = end;
  return Respond(parser_.Feed(bytes));
}

void MeterSlave::Tick(LineTime now) {
  // The deadline itself is still in time. With the default 3000 ms, a switch whose frame ended at
  // 1000 ms holds at 4000 ms and falls back at any later time.
  if (switch_ && switch_->deadline && now > *switch_->deadline) {
    baud_ = switch_->oldBaud;
    switch_.reset();
    parser_.Reset();
  }
}

std::vector<Answer> MeterSlave::OnLineIdle() { return Respond(parser_.FlushIncomplete()); }

std::vector<Answer> MeterSlave::Respond(const std::vector<Frame>& frames) {
  std::vector<Answer> answers;
  for (const Frame& frame : frames) {
    // The frame that orders a switch is itself answered, so without this count its own E5 would
    // confirm the switch at once and the fallback could never happen.
    const std::uint64_t switchesBefore = switches_;
    if (auto answer = OnFrame(frame)) {
      // A frame the meter answers at its new rate confirms a switch it made before.
      if (switches_ == switchesBefore) switch_.reset();
      answers.push_back(std::move(*answer));
    }
  }
  return answers;
}

std::optional<Answer> MeterSlave::OnFrame(const Frame& frame) {
  ++counters_.framesReceived;
  switch (frame.kind) {
    case FrameKind::kSingleChar:
      return std::nullopt;  // another slave's acknowledgement
    case FrameKind::kShort:
      return OnShortFrame(frame);
    case FrameKind::kControl:
    case FrameKind::kLong:
      return OnLongFrame(frame);
  }
  return std::nullopt;
}

MeterSlave::Reach MeterSlave::ReachOf(std::uint8_t address) const {
  if (address == kBroadcastAddress) return Reach::kBroadcast;
  if (address == kTestAddress || address == config_.meter.primaryAddress) return Reach::kForUs;
  if (address == kSelectedSlaveAddress && selected_) return Reach::kForUs;
  return Reach::kNotForUs;
}

std::optional<Answer> MeterSlave::OnShortFrame(const Frame& frame) {
  Reach reach = ReachOf(frame.address);
  // The exception covers SND_NKE alone; a data request to FD still needs the meter to be selected.
  if (frame.control == kSndNke && frame.address == kSelectedSlaveAddress &&
      config_.fdReset == FdReset::kAlwaysAnswered) {
    reach = Reach::kForUs;
  }
  if (reach == Reach::kNotForUs) return std::nullopt;
  if (frame.control == kSndNke) {
    // Deselection and restart come before the broadcast check, since a broadcast reset takes
    // effect although it gets no answer.
    selected_ = false;
    StartReadoutOver();
    if (reach == Reach::kBroadcast) return std::nullopt;
    return Acknowledge();
  }
  if (reach == Reach::kBroadcast) return std::nullopt;  // a request to everyone cannot be answered
  // Masking makes 4B, 5B, 6B and 7B all compare as 4B; UserData gets the unmasked field because it
  // needs the two bits.
  const std::uint8_t function = frame.control & kFcbMask;
  if (function == kReqUd2) return UserData(frame.control);
  if (function == kReqUd1) return Acknowledge();
  return std::nullopt;
}

std::optional<Answer> MeterSlave::OnLongFrame(const Frame& frame) {
  if ((frame.control & kFcbMask) != kSndUd) return std::nullopt;  // not a master's SND_UD
  if (frame.address == kSelectedSlaveAddress && frame.controlInfo == kSelectionInfo) {
    // Assigned on a mismatch too, so selecting another meter deselects this one. ignoresSelection
    // wins over answersEverySelection.
    selected_ = !config_.ignoresSelection &&
                (config_.answersEverySelection || MatchesSelection(config_.meter, frame.data));
    if (!selected_) return std::nullopt;
    StartReadoutOver();
    return Acknowledge();
  }
  const Reach reach = ReachOf(frame.address);
  if (reach != Reach::kForUs) return std::nullopt;
  return OnDataForUs(frame);
}

std::optional<Answer> MeterSlave::OnDataForUs(const Frame& frame) {
  if (const std::uint32_t rate = SwitchedBaud(frame.controlInfo); rate != 0) {
    Answer acknowledgement = Acknowledge();  // still at the old rate
    // An order for the rate already in use records no switch, so it counts in Respond as an
    // ordinary answered frame and confirms one still pending.
    if (rate != baud_) {
      switch_ = BaudSwitch{baud_, now_ ? std::optional(*now_ + config_.baudSwitchTimeout)
                                       : std::nullopt};
      ++switches_;
      baud_ = rate;
    }
    return acknowledgement;
  }
  const std::vector<std::uint8_t>& data = frame.data;
  // The size test guards the three reads. 01 7A 05 moves the meter to address 5, while 01 7A FB
  // (251) is acknowledged and changes nothing.
  if (frame.controlInfo == kDataSend && data.size() >= 3 && data[0] == kBusAddressDif &&
      data[1] == kBusAddressVif && data[2] <= kMaxPrimaryAddress) {
    config_.meter.primaryAddress = data[2];
  }
  // The global readout request (CI 51, 7F 7E) and any other data or reset:
  // acknowledged; the meter sends all its records anyway.
  return Acknowledge();
}

Answer MeterSlave::Acknowledge() {
  Answer answer;
  answer.kind = AnswerKind::kAcknowledge;
  answer.bytes = {kAckByte};
  return Send(std::move(answer));
}

Answer MeterSlave::UserData(std::uint8_t control) {
  std::uint32_t telegram = 1;
  MeterReadout readout;
  if (config_.telegrams > 1 && config_.reply == ReplyStructure::kVariable) {
    const bool fcbValid = (control & kFcv) != 0;
    const bool fcb = (control & kFcb) != 0;
    // A request without a valid FCB clears lastFcb_, so neither it nor the request after it can
    // count as a repeat.
    const bool repeat = fcbValid && lastFcb_ == fcb && lastTelegram_;
    if (!repeat) {
      lastTelegram_ = NextTelegram();
      nextTelegram_ = nextTelegram_ % config_.telegrams + 1;
    }
    // nextTelegram_ has already moved on, so the number sent is the one before it, wrapping at 1.
    // With three telegrams, a stored 2 means telegram 1 was sent and a stored 1 means telegram 3.
    telegram = nextTelegram_ == 1 ? config_.telegrams : nextTelegram_ - 1;
    lastFcb_ = fcbValid ? std::optional(fcb) : std::nullopt;
    // A copy, so the move below and any fault in Send leave the stored telegram intact for a
    // repeat.
    readout = *lastTelegram_;
  } else {
    readout = NextTelegram();
  }
  Answer answer;
  answer.kind = AnswerKind::kUserData;
  answer.bytes = std::move(readout.frame);
  answer.readoutIndex = readout.index;
  answer.telegram = telegram;
  if (telegram == 1 && config_.reply == ReplyStructure::kVariable) {
    answer.readings = std::move(readout.readings);
  }
  return Send(std::move(answer));
}

MeterReadout MeterSlave::NextTelegram() {
  ++counters_.readouts;
  // Each telegram built takes an index of its own, and StartReadoutOver does not turn it back; a
  // repeat takes none.
  const std::uint32_t index = nextReadout_++;
  switch (config_.reply) {
    case ReplyStructure::kFixed:
      return BuildFixedStructureReply(config_.meter, index);
    case ReplyStructure::kApplicationError:
      return BuildApplicationErrorReply(config_.meter, index, config_.applicationError);
    case ReplyStructure::kVariable:
      break;
  }
  return BuildTelegram(config_.meter, index, nextTelegram_, config_.telegrams);
}

void MeterSlave::StartReadoutOver() {
  nextTelegram_ = 1;
  lastFcb_.reset();
  lastTelegram_.reset();
}

Answer MeterSlave::Send(Answer answer) {
  ++counters_.requestsAnswered;
  answer.identification = config_.meter.identification;
  answer.responseDelay = config_.responseDelay;
  answer.baud = baud_;
  answer.byteTime = ByteTime(baud_);
  const FaultKind fault = FaultFor(answer.kind);
  if (fault != FaultKind::kNone) {
    const std::vector<std::uint8_t> rival =
        fault == FaultKind::kCollision ? RivalAnswer(answer) : std::vector<std::uint8_t>{};
    ApplyFault(fault, config_.faultSettings, counters_.requestsAnswered, rival, answer);
    ++counters_.faultsInjected;
  }
  if (filter_) filter_(answer);
  return answer;
}

FaultKind MeterSlave::FaultFor(AnswerKind kind) {
  FaultKind fault = FaultKind::kNone;
  // Testing every above 0 also keeps the modulo below from dividing by zero. With every at 3, the
  // 3rd, 6th and 9th answers in scope are hit.
  if (plan_.kind != FaultKind::kNone && plan_.every > 0 && InScope(plan_.scope, kind)) {
    ++answersInPlanScope_;
    if (answersInPlanScope_ % plan_.every == 0) fault = plan_.kind;
  }
  // Runs after the plan has counted the answer, so a one-shot replaces a fault due now instead of
  // delaying it; a one-shot of kNone suppresses it. Out of scope, it stays waiting.
  if (oneShot_ && InScope(oneShot_->scope, kind)) {
    fault = oneShot_->kind;
    oneShot_.reset();
  }
  return fault;
}

// What a second meter with another identification number sends for the same
// request. Its readout is chosen so that the two frames on the bus never
// combine into one that passes the checks, which makes the collision
// detectable every time.
std::vector<std::uint8_t> MeterSlave::RivalAnswer(const Answer& answer) const {
  if (answer.kind == AnswerKind::kAcknowledge) return {kAckByte};
  MeterIdentity rival = config_.meter;
  rival.identification = config_.faultSettings.collidingIdentification;
  std::vector<std::uint8_t> frame;
  for (std::uint32_t shift = 1; shift <= 16; ++shift) {
    // For readout 5 the candidates are 1005, 2005 and so on, up to 16005; the first whose overlay
    // with the answer fails the frame checks is taken.
    frame = BuildReadout(rival, answer.readoutIndex + 1000 * shift).frame;
    if (!IsValidFrame(CollideOnBus(answer.bytes, frame))) break;
  }
  return frame;
}

void MeterSlave::SetFaultPlan(const FaultPlan& plan) {
  // A one-shot fault still waiting survives a change of plan.
  plan_ = plan;
  answersInPlanScope_ = 0;
}

void MeterSlave::InjectNext(FaultKind kind, FaultScope scope) {
  oneShot_ = FaultPlan{kind, 1, scope};
}

}  // namespace kv::sim
