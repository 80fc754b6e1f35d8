/*
 * Feeds request bytes to a simulated M-Bus slave in memory and checks the answers it returns for
 * kind, bytes, timing, readings and fault. Expected data frames come from BuildReadout, called
 * with the slave's meter and a readout index that starts at 0 and rises with each data answer, so
 * the order of requests within a test matters. Selection also carries over between calls, so a
 * read at address FD needs a selection before it to get data. The fault tests arm a plan or a
 * single fault first, then compare the damaged bytes with the clean frame or look for a long frame
 * that still parses.
 */
#include "tools/simulator/meter_slave.h"

#include <gtest/gtest.h>

#include "simulator/hex_bytes.h"
#include "tools/simulator/fault_injection.h"

namespace kv::sim {
namespace {

using test::Concat;
using test::Hex;

// The eight address bytes are the identification in BCD with its low byte first, two manufacturer
// bytes, then version and medium. "78 56 34 12 C4 2E 01 04" is therefore meter 12345678,
// manufacturer KVD (2EC4), version 1, medium 4. An F digit or an FF byte is a wildcard.
std::vector<std::uint8_t> Select(std::uint8_t control, const char* address) {
  return EncodeFrame(MakeLongFrame(control, 0xFD, 0x52, Hex(address)));
}

// The address is a parameter so that the same request body can go to a primary address, to the
// selected meter at FD, or to the broadcast address FF.
std::vector<std::uint8_t> GlobalReadout(std::uint8_t address) {
  const std::uint8_t data[] = {0x7F, 0x7E};
  return EncodeFrame(MakeLongFrame(0x53, address, 0x51, data));
}

// The checksum of a short frame is the low byte of control plus address: 5B + FD = 158 hex, so the
// frame is 10 5B FD 58 16.
std::vector<std::uint8_t> Short(std::uint8_t control, std::uint8_t address) {
  return EncodeFrame(MakeShortFrame(control, address));
}

enum class Reply { kNone, kAck, kUserData };

struct RequestCase {
  // Becomes part of the gtest name, so it has to be unique in its table and may hold only letters,
  // digits and underscores.
  const char* name;
  bool selectedBefore;
  std::vector<std::uint8_t> request;
  Reply reply;
  bool selectedAfter;
};

// gtest builds a new fixture for each row, so each row starts with an unselected slave whose next
// readout has index 0.
class Requests : public ::testing::TestWithParam<RequestCase> {
 protected:
  // Identification 12345678, primary address 1.
  MeterSlave slave_;
};

TEST_P(Requests, AreAnsweredAsTheLinkLayerSays) {
  const RequestCase& c = GetParam();
  // The selection is itself a request with one answer. It is checked here so that a row cannot go
  // on from the wrong state, and its answer stays out of the list examined below.
  if (c.selectedBefore) {
    ASSERT_EQ(slave_.OnBytes(test::kSelect12345678).size(), 1u);
    ASSERT_TRUE(slave_.isSelected());
  }
  const std::vector<Answer> answers = slave_.OnBytes(c.request);
  switch (c.reply) {
    case Reply::kNone:
      EXPECT_TRUE(answers.empty());
      break;
    case Reply::kAck:
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].kind, AnswerKind::kAcknowledge);
      EXPECT_EQ(answers[0].bytes, std::vector<std::uint8_t>{0xE5});
      // An acknowledgement carries no meter data, so the optional readings must stay empty; a data
      // answer must fill them.
      EXPECT_FALSE(answers[0].readings.has_value());
      break;
    case Reply::kUserData:
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].kind, AnswerKind::kUserData);
      // Index 0 is right even after a selection, because an acknowledgement uses up no readout.
      EXPECT_EQ(answers[0].bytes, BuildReadout(slave_.config().meter, 0).frame);
      EXPECT_TRUE(answers[0].readings.has_value());
      break;
  }
  // Checked whatever the reply was, since silence can still change the state: SND_NKE to FF goes
  // unanswered but deselects.
  EXPECT_EQ(slave_.isSelected(), c.selectedAfter);
}

// The checksum is the second byte from the end, just before the stop byte 16. Flipping one bit of
// it leaves length and framing intact, so the checksum alone is wrong. The frame must have at
// least two bytes, or the index wraps around.
std::vector<std::uint8_t> WithBadChecksum(std::vector<std::uint8_t> frame) {
  frame[frame.size() - 2] ^= 0x01;
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    LinkLayer, Requests,
    ::testing::Values(
        // SND_NKE
        RequestCase{"NkeToPrimary", false, Short(0x40, 0x01), Reply::kAck, false},
        RequestCase{"NkeToPrimaryDeselects", true, Short(0x40, 0x01), Reply::kAck, false},
        RequestCase{"NkeToSelected", true, Short(0x40, 0xFD), Reply::kAck, false},
        RequestCase{"NkeToFdWhileNotSelected", false, Short(0x40, 0xFD), Reply::kNone, false},
        RequestCase{"NkeToTestAddress", true, Short(0x40, 0xFE), Reply::kAck, false},
        RequestCase{"NkeBroadcastUnanswered", true, Short(0x40, 0xFF), Reply::kNone, false},
        RequestCase{"NkeToOtherMeter", true, Short(0x40, 0x02), Reply::kNone, true},
        // selection by secondary address
        RequestCase{"SelectDriverStyle", false, test::kSelect12345678, Reply::kAck, true},
        RequestCase{"SelectWithFcv", false, Select(0x53, "78 56 34 12 FF FF FF FF"), Reply::kAck, true},
        RequestCase{"SelectWithFcbFcv", false, Select(0x73, "78 56 34 12 FF FF FF FF"), Reply::kAck, true},
        RequestCase{"SelectFullAddress", false, Select(0x53, "78 56 34 12 C4 2E 01 04"), Reply::kAck, true},
        RequestCase{"SelectWildcardDigits", false, Select(0x53, "FF FF 34 1F FF FF FF FF"), Reply::kAck, true},
        RequestCase{"SelectOtherMeterDeselects", true, Select(0x53, "79 56 34 12 FF FF FF FF"), Reply::kNone, false},
        RequestCase{"SelectOtherMediumDeselects", true, Select(0x53, "78 56 34 12 FF FF FF 07"), Reply::kNone, false},
        RequestCase{"SelectWithBadChecksumIgnored", false, WithBadChecksum(test::kSelect12345678), Reply::kNone, false},
        // global readout request and other SND_UD
        RequestCase{"GlobalReadoutToTestAddress", false, test::kGlobalReadout, Reply::kAck, false},
        RequestCase{"GlobalReadoutKeepsSelection", true, test::kGlobalReadout, Reply::kAck, true},
        RequestCase{"GlobalReadoutToSelected", true, GlobalReadout(0xFD), Reply::kAck, true},
        RequestCase{"GlobalReadoutToFdWhileNotSelected", false, GlobalReadout(0xFD), Reply::kNone, false},
        RequestCase{"GlobalReadoutToPrimary", false, GlobalReadout(0x01), Reply::kAck, false},
        RequestCase{"GlobalReadoutBroadcastUnanswered", false, GlobalReadout(0xFF), Reply::kNone, false},
        RequestCase{"GlobalReadoutToOtherMeter", false, GlobalReadout(0x02), Reply::kNone, false},
        RequestCase{"ApplicationResetControlFrame", false, Hex("68 03 03 68 53 01 50 A4 16"), Reply::kAck, false},
        // REQ_UD2, with and without the frame-count bits
        RequestCase{"ReqUd2ToSelected", true, test::kReqUd2Selected, Reply::kUserData, true},
        RequestCase{"ReqUd2ToSelectedFcb", true, Short(0x7B, 0xFD), Reply::kUserData, true},
        RequestCase{"ReqUd2ToSelectedNoFcv", true, Short(0x4B, 0xFD), Reply::kUserData, true},
        RequestCase{"ReqUd2ToFdWhileNotSelected", false, test::kReqUd2Selected, Reply::kNone, false},
        RequestCase{"ReqUd2ToPrimary", false, Short(0x5B, 0x01), Reply::kUserData, false},
        RequestCase{"ReqUd2ToPrimaryFcb", false, Short(0x7B, 0x01), Reply::kUserData, false},
        RequestCase{"ReqUd2ToTestAddress", false, Short(0x5B, 0xFE), Reply::kUserData, false},
        RequestCase{"ReqUd2ToOtherMeter", true, Short(0x5B, 0x02), Reply::kNone, true},
        RequestCase{"ReqUd2Broadcast", true, Short(0x5B, 0xFF), Reply::kNone, true},
        RequestCase{"ReqUd2WithBadChecksum", true, Hex("10 5B FD 59 16"), Reply::kNone, true},
        RequestCase{"ReqUd1ToPrimary", false, Short(0x5A, 0x01), Reply::kAck, false},
        // what masters never send to a slave
        RequestCase{"AcknowledgementIgnored", true, Hex("E5"), Reply::kNone, true},
        RequestCase{"AnotherSlavesRspUdIgnored", true, BuildReadout(MeterIdentity{}, 3).frame, Reply::kNone, true}),
    [](const auto& info) { return std::string(info.param.name); });

// SND_NKE to FD, as many meters take it and as the strict reading does.
struct FdResetCase {
  const char* name;
  FdReset mode;
  bool selectedBefore;
  bool answered;
};

// Has no slave member because the mode is part of the configuration, which the test must fill in
// before it constructs the slave.
class FdResets : public ::testing::TestWithParam<FdResetCase> {};

TEST_P(FdResets, AnswerAndDeselectAsTheModeSays) {
  const FdResetCase& c = GetParam();
  SlaveConfig config;
  config.fdReset = c.mode;
  MeterSlave slave(config);
  if (c.selectedBefore) {
    ASSERT_EQ(slave.OnBytes(test::kSelect12345678).size(), 1u);
  }
  // In the strict mode the answer depends on the selection as it stood before this frame, although
  // the same frame clears it. That is why StrictWhileSelected expects both an E5 and a deselected
  // meter.
  const std::vector<Answer> answers = slave.OnBytes(Short(0x40, 0xFD));
  if (c.answered) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bytes, std::vector<std::uint8_t>{0xE5});
    EXPECT_EQ(answers[0].identification, 12345678u);
  } else {
    EXPECT_TRUE(answers.empty());
  }
  EXPECT_FALSE(slave.isSelected());
  // Deselected either way: a class 2 request to FD goes unanswered now.
  EXPECT_TRUE(slave.OnBytes(test::kReqUd2Selected).empty());
}

INSTANTIATE_TEST_SUITE_P(
    BothReadings, FdResets,
    ::testing::Values(
        FdResetCase{"AlwaysWhileNotSelected", FdReset::kAlwaysAnswered, false, true},
        FdResetCase{"AlwaysWhileSelected", FdReset::kAlwaysAnswered, true, true},
        FdResetCase{"StrictWhileNotSelected", FdReset::kAnsweredWhileSelected, false, false},
        FdResetCase{"StrictWhileSelected", FdReset::kAnsweredWhileSelected, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

class Slave : public ::testing::Test {
 protected:
  // Static because it runs while slave_ is being initialised. Address, baud rate and delay are set
  // explicitly so that the tests can compute exact values from them.
  static SlaveConfig Config() {
    SlaveConfig config;
    config.meter.primaryAddress = 7;
    config.baud = 2400;
    config.responseDelay = std::chrono::milliseconds(35);
    return config;
  }

  // Reads by primary address 7, so no selection is needed; each call uses up one readout index.
  // gtest's ASSERT macros work only in functions returning void, hence the EXPECT and the default
  // Answer, which keeps an empty result from being indexed.
  Answer ReadOut() {
    std::vector<Answer> answers = slave_.OnBytes(Short(0x5B, 0x07));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{} : answers[0];
  }

  MeterSlave slave_{Config()};
};

TEST_F(Slave, TheDriversTransactionGetsTwoAcknowledgementsAndTheData) {
  const std::vector<std::uint8_t> transaction =
      Concat(Concat(test::kSelect12345678, test::kGlobalReadout), test::kReqUd2Selected);
  // Split at an odd place: requests need not arrive a frame per chunk.
  std::vector<Answer> answers = slave_.OnBytes(std::span(transaction).first(20));
  // The slave has to keep the unfinished frame between calls. A selection takes 4 + 3 + 8 + 2 = 17
  // bytes, so a cut at 20 leaves three bytes of the next request waiting for this second chunk.
  const std::vector<Answer> rest = slave_.OnBytes(std::span(transaction).subspan(20));
  answers.insert(answers.end(), rest.begin(), rest.end());
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].bytes, std::vector<std::uint8_t>{0xE5});
  EXPECT_EQ(answers[1].bytes, std::vector<std::uint8_t>{0xE5});
  ASSERT_EQ(answers[2].kind, AnswerKind::kUserData);
  EXPECT_EQ(answers[2].bytes.size(), kReadoutFrameSize);
  // Offset 5 follows the four start bytes 68 L L 68 and the control byte. The request was
  // addressed to FD, yet the reply carries the meter's own address.
  EXPECT_EQ(answers[2].bytes[5], 0x07) << "A field: the primary address";
  // Acknowledgements and data both count as answered requests, 2 + 1 = 3, while readouts counts
  // just the data answer.
  EXPECT_EQ(slave_.counters().requestsAnswered, 3u);
  EXPECT_EQ(slave_.counters().readouts, 1u);
  EXPECT_EQ(slave_.counters().framesReceived, 3u);
}

TEST_F(Slave, AnswersCarryTheirTiming) {
  const Answer answer = ReadOut();
  EXPECT_EQ(answer.responseDelay, std::chrono::milliseconds(35));
  // 11 bits at 2400 baud.
  EXPECT_EQ(answer.byteTime, std::chrono::nanoseconds(4583333));
  // The 217 bytes of the readout take 217 * 4583333 ns, about 995 ms, so the whole answer lasts
  // about 1.03 s with the delay. Byte times are cut to whole nanoseconds: 11 / 2400 s is 4583333.3
  // ns.
  EXPECT_EQ(answer.duration(), std::chrono::milliseconds(35) + 217 * answer.byteTime);
  EXPECT_EQ(ByteTime(9600), std::chrono::nanoseconds(1145833));
}

// Masters that never toggle the frame-count bit still get fresh data.
TEST_F(Slave, RepeatedRequestWithTheSameFcbGetsFreshData) {
  const Answer first = ReadOut();
  const Answer second = ReadOut();
  EXPECT_EQ(first.readoutIndex, 0u);
  EXPECT_EQ(second.readoutIndex, 1u);
  EXPECT_NE(first.bytes, second.bytes);
  // Offset 15 follows seven bytes up to the CI field and eight bytes of identification,
  // manufacturer, version and medium.
  EXPECT_NE(first.bytes[15], second.bytes[15]) << "access number";
  ASSERT_TRUE(first.readings && second.readings);
  EXPECT_NE(first.readings->registers[1], second.readings->registers[1]);
  // Readings depend on the meter and the index alone, so a separate BuildReadout call with index 1
  // must reproduce them exactly.
  EXPECT_EQ(*second.readings, BuildReadout(slave_.config().meter, 1).readings);
  EXPECT_EQ(slave_.nextReadoutIndex(), 2u);
}

// A fault changes the answer to a class 2 request as its kind says, and the
// clean frame it was made from is the readout the answer names.
class Faults : public ::testing::TestWithParam<FaultKind> {
 protected:
  MeterSlave slave_;
};

TEST_P(Faults, ChangeTheDataAnswerAsTheirKindSays) {
  const FaultKind kind = GetParam();
  // A period of 1 hits each answer in scope. The scope is limited to user data so that the
  // selection needed for the read at FD still gets through.
  slave_.SetFaultPlan({kind, 1, FaultScope::kUserData});
  const std::vector<Answer> acks = slave_.OnBytes(test::kSelect12345678);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].bytes, std::vector<std::uint8_t>{0xE5}) << "acknowledgements are not in scope";
  EXPECT_EQ(acks[0].fault, FaultKind::kNone);

  const std::vector<Answer> answers = slave_.OnBytes(test::kReqUd2Selected);
  ASSERT_EQ(answers.size(), 1u);
  const Answer& answer = answers[0];
  const std::vector<std::uint8_t> clean = BuildReadout(slave_.config().meter, 0).frame;
  const std::vector<std::uint8_t>& bytes = answer.bytes;
  const FaultSettings& settings = slave_.config().faultSettings;
  EXPECT_EQ(answer.fault, kind);
  EXPECT_EQ(slave_.counters().faultsInjected, 1u);
  ASSERT_TRUE(answer.readings.has_value()) << "the readings of the frame before the fault";
  EXPECT_EQ(*answer.readings, BuildReadout(slave_.config().meter, 0).readings);
  // Stray E5 bytes inside broken data may pass as acknowledgements; what
  // matters is whether a long frame gets through.
  FrameParser parser;
  std::vector<Frame> frames = parser.Feed(bytes);
  // Feed may end while the parser still waits for the rest of a frame, as with a reply cut short.
  // The flush ends that wait, so a frame hidden in the held bytes is counted too.
  const std::vector<Frame> flushed = parser.FlushIncomplete();
  frames.insert(frames.end(), flushed.begin(), flushed.end());
  std::erase_if(frames, [](const Frame& f) { return f.kind != FrameKind::kLong; });

  switch (kind) {
    case FaultKind::kSilence:
      EXPECT_TRUE(bytes.empty());
      break;
    case FaultKind::kGarbage:
      EXPECT_EQ(bytes.size(), clean.size());
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x68), 0) << "noise starts no frame";
      EXPECT_TRUE(frames.empty());
      break;
    case FaultKind::kBadChecksum:
      ASSERT_EQ(bytes.size(), clean.size());
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // All bytes but the checksum must match, which shows that the fault damages nothing else
        // in the frame.
        if (i != bytes.size() - 2) {
          EXPECT_EQ(bytes[i], clean[i]) << "byte " << i;
        }
      }
      EXPECT_NE(bytes[bytes.size() - 2], clean[clean.size() - 2]);
      EXPECT_TRUE(frames.empty());
      break;
    case FaultKind::kCutShort:
      // With the default settings the cut falls at half the frame, rounded down: 217 / 2 = 108
      // bytes.
      EXPECT_EQ(bytes.size(), clean.size() / 2);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), clean.begin()));
      EXPECT_TRUE(frames.empty());
      break;
    case FaultKind::kLateAnswer:
      EXPECT_EQ(bytes, clean);
      EXPECT_EQ(answer.responseDelay, settings.lateDelay);
      // Without this check a default late delay no longer than the normal one would pass
      // unnoticed, and the fault would not be late at all.
      EXPECT_GT(answer.responseDelay, slave_.config().responseDelay);
      break;
    case FaultKind::kExtraBytes:
      ASSERT_EQ(bytes.size(), clean.size() + settings.extraByteCount);
      EXPECT_TRUE(std::equal(clean.begin(), clean.end(), bytes.begin()));
      ASSERT_EQ(frames.size(), 1u) << "the frame itself is intact";
      // Encoding the parsed frame again and comparing it with the clean bytes shows that the
      // trailing bytes changed nothing in it.
      EXPECT_EQ(EncodeFrame(frames[0]), clean);
      break;
    case FaultKind::kCollision:
      ASSERT_EQ(bytes.size(), clean.size());
      EXPECT_NE(bytes, clean);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The expression keeps the bits that are 1 in the reply but 0 in the clean frame. For a
        // clean 68, a received 40 gives 0 and passes, while 69 gives 1 and fails.
        EXPECT_EQ(bytes[i] & ~clean[i], 0) << "a bus collision only adds 0 bits, byte " << i;
      }
      EXPECT_TRUE(frames.empty()) << "the collided frame must fail its checks";
      break;
    case FaultKind::kNone:
      break;
  }
  // Timing is the effect of one kind alone; the others, silence included, keep the configured
  // delay.
  if (kind != FaultKind::kLateAnswer) {
    EXPECT_EQ(answer.responseDelay, slave_.config().responseDelay);
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, Faults, ::testing::ValuesIn(kAllFaultKinds),
                         [](const auto& info) {
                           std::string name(FaultName(info.param));
                           // gtest accepts only letters, digits and underscores in a parameter
                           // name, so the hyphens of the fault names have to go.
                           std::erase(name, '-');
                           return name;
                         });

TEST(FaultPlans, EveryNthDataAnswerIsFaulted) {
  MeterSlave slave;
  slave.SetFaultPlan({FaultKind::kSilence, 3, FaultScope::kUserData});
  std::vector<std::uint32_t> silenced;
  for (std::uint32_t i = 1; i <= 10; ++i) {
    ASSERT_EQ(slave.OnBytes(test::kSelect12345678)[0].bytes.size(), 1u);
    // Silence is still one Answer, with no bytes in it, so at(0) works for silenced replies as
    // well.
    const Answer answer = slave.OnBytes(test::kReqUd2Selected).at(0);
    if (answer.bytes.empty()) silenced.push_back(i);
    EXPECT_EQ(answer.readoutIndex, i - 1) << "a faulted answer still uses up its readout";
  }
  EXPECT_EQ(silenced, (std::vector<std::uint32_t>{3, 6, 9}));
  EXPECT_EQ(slave.counters().faultsInjected, 3u);
  // Ten rounds of one selection and one read make 20; the three silenced replies are included in
  // that count.
  EXPECT_EQ(slave.counters().requestsAnswered, 20u);
}

TEST(FaultPlans, ScopeAllCountsAcknowledgementsToo) {
  MeterSlave slave;
  slave.SetFaultPlan({FaultKind::kBadChecksum, 2, FaultScope::kAllAnswers});
  const Answer select = slave.OnBytes(test::kSelect12345678).at(0);
  const Answer list = slave.OnBytes(test::kGlobalReadout).at(0);
  const Answer read = slave.OnBytes(test::kReqUd2Selected).at(0);
  const Answer reselect = slave.OnBytes(test::kSelect12345678).at(0);
  EXPECT_EQ(select.bytes, std::vector<std::uint8_t>{0xE5});
  // The acknowledgement is one byte without a checksum, so the fault flips its lowest bit instead:
  // E5 becomes E4. With a period of 2, the second and fourth answers are hit and the read in
  // between, the third, stays clean.
  EXPECT_EQ(list.bytes, std::vector<std::uint8_t>{0xE4}) << "a corrupted acknowledgement";
  EXPECT_EQ(read.fault, FaultKind::kNone);
  EXPECT_EQ(reselect.fault, FaultKind::kBadChecksum);
}

TEST(FaultPlans, InjectNextHitsOnlyTheNextAnswerInScope) {
  MeterSlave slave;
  slave.InjectNext(FaultKind::kCutShort);
  // The acknowledgement is outside the scope and does not use up the pending fault, which waits
  // for the data answer and is then spent.
  EXPECT_EQ(slave.OnBytes(test::kSelect12345678).at(0).fault, FaultKind::kNone);
  EXPECT_EQ(slave.OnBytes(test::kReqUd2Selected).at(0).fault, FaultKind::kCutShort);
  EXPECT_EQ(slave.OnBytes(test::kReqUd2Selected).at(0).fault, FaultKind::kNone);
  EXPECT_EQ(slave.counters().faultsInjected, 1u);
}

TEST(FaultPlans, SettingsShapeTheFaults) {
  SlaveConfig config;
  config.faultSettings.cutLength = 40;
  config.faultSettings.extraByteCount = 3;
  MeterSlave slave(config);
  slave.InjectNext(FaultKind::kCutShort);
  EXPECT_EQ(slave.OnBytes(Short(0x5B, 0x01)).at(0).bytes.size(), 40u);
  // An injected fault lasts for one answer, so each kind is armed again right before its own read.
  slave.InjectNext(FaultKind::kExtraBytes);
  EXPECT_EQ(slave.OnBytes(Short(0x5B, 0x01)).at(0).bytes.size(), kReadoutFrameSize + 3);
}

// Two frames ANDed on the bus pass the checksum by chance about once in 256
// replies; a collision must be detectable every time.
TEST(FaultPlans, EveryCollisionFailsTheFrameChecks) {
  MeterSlave slave;
  slave.SetFaultPlan({FaultKind::kCollision, 1, FaultScope::kUserData});
  // At a chance of one in 256, about four of these 1000 replies would slip through if collisions
  // were left to luck.
  for (int i = 0; i < 1000; ++i) {
    const Answer answer = slave.OnBytes(Short(0x5B, 0x01)).at(0);
    ASSERT_EQ(answer.fault, FaultKind::kCollision);
    // A new parser for each reply keeps leftover bytes of one broken frame from joining the next.
    FrameParser parser;
    const std::vector<Frame> frames = parser.Feed(answer.bytes);
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(),
                             [](const Frame& f) { return f.kind == FrameKind::kLong; }))
        << "readout " << answer.readoutIndex;
  }
}

TEST(FaultNames, RoundTrip) {
  for (FaultKind kind : kAllFaultKinds) EXPECT_EQ(ParseFaultName(FaultName(kind)), kind);
  // "none" is a valid name and gives kNone; an unknown name gives an empty optional, so callers
  // can tell the two apart.
  EXPECT_EQ(ParseFaultName("none"), FaultKind::kNone);
  EXPECT_EQ(ParseFaultName("loud"), std::nullopt);
}

TEST(CollideOnBus, SpaceBitsOfEitherSenderWin) {
  EXPECT_EQ(CollideOnBus(Hex("E5"), Hex("E5")), Hex("E5"));
  // Bytes are ANDed pair by pair: 68 & 55 = 40 and 0F & F0 = 00. Past the end of the shorter
  // sender the line idles at 1 bits, so 33 comes through unchanged. Equal bytes survive a
  // collision, which is why simultaneous E5 answers look like one.
  EXPECT_EQ(CollideOnBus(Hex("68 0F"), Hex("55 F0 33")), Hex("40 00 33"));
}

}  // namespace
}  // namespace kv::sim
