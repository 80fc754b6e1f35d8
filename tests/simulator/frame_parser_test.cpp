/*
 * Feeds byte strings to FrameParser and checks which frames come out and how the other bytes are
 * accounted for. Feed returns the frames completed so far and keeps an unfinished candidate, whose
 * size pendingBytes reports; FlushIncomplete gives that candidate up and searches its bytes again.
 * Bytes that belong to no frame count as discarded, failed candidates as rejected. Two tables
 * cover whole and damaged frames, and the tests after them cover noise, splitting, order, an idle
 * line and the buffer limit.
 */
#include "tools/simulator/frame_parser.h"

#include <gtest/gtest.h>

#include "simulator/hex_bytes.h"
#include "tools/simulator/fault_injection.h"

namespace kv::sim {
namespace {

using test::Concat;
using test::Hex;

struct ValidFrameCase {
  // Becomes the suffix of the test's name, so it must be unique in its table and hold only
  // letters, digits or underscores.
  const char* name;
  const char* bytes;
  Frame expected;
};

class ValidFrames : public ::testing::TestWithParam<ValidFrameCase> {};

TEST_P(ValidFrames, AreParsedAndEncodeBackToTheSameBytes) {
  const std::vector<std::uint8_t> bytes = Hex(GetParam().bytes);
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(bytes);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], GetParam().expected);
  // The literal bytes are checked in both directions, so parser and encoder cannot pass by sharing
  // the same mistake.
  EXPECT_EQ(EncodeFrame(frames[0]), bytes);
  EXPECT_EQ(parser.pendingBytes(), 0u);
  EXPECT_EQ(parser.discardedBytes(), 0u);
}

const std::uint8_t kSelectData[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
const std::uint8_t kReadoutData[] = {0x7F, 0x7E};

// The checksum is the low byte of a sum that leaves out start, length and stop bytes: 7B + FE =
// 179 gives 79, and 53 + FE + 50 = 1A1 gives A1.
INSTANTIATE_TEST_SUITE_P(
    EachKind, ValidFrames,
    ::testing::Values(
        ValidFrameCase{"SingleChar", "E5", Frame{}},
        ValidFrameCase{"ShortReqUd2", "10 5B FD 58 16", MakeShortFrame(0x5B, 0xFD)},
        ValidFrameCase{"ShortSndNke", "10 40 01 41 16", MakeShortFrame(0x40, 0x01)},
        ValidFrameCase{"ShortChecksumWraps", "10 7B FE 79 16", MakeShortFrame(0x7B, 0xFE)},
        ValidFrameCase{"ControlApplicationReset", "68 03 03 68 53 FE 50 A1 16",
                       MakeLongFrame(0x53, 0xFE, 0x50, {})},
        ValidFrameCase{"LongSelect", "68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A2 16",
                       MakeLongFrame(0x43, 0xFD, 0x52, kSelectData)},
        ValidFrameCase{"LongGlobalReadout", "68 05 05 68 43 FE 51 7F 7E 8F 16",
                       MakeLongFrame(0x43, 0xFE, 0x51, kReadoutData)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameParser, LongestFrameIsAccepted) {
  const std::vector<std::uint8_t> data(kMaxUserData, 0x55);
  const std::vector<std::uint8_t> bytes = EncodeFrame(MakeLongFrame(0x08, 0x01, 0x72, data));
  ASSERT_EQ(bytes.size(), FrameParser::kMaxFrameSize);
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(bytes);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, data);
  // One data byte too many: 253 + 3 makes 256, which the one-byte length field cannot hold, so the
  // encoder returns nothing.
  EXPECT_TRUE(EncodeFrame(MakeLongFrame(0x08, 0x01, 0x72, std::vector<std::uint8_t>(253, 0)))
                  .empty());
}

struct BrokenFrameCase {
  const char* name;
  const char* bytes;
};

class BrokenFrames : public ::testing::TestWithParam<BrokenFrameCase> {};

// A frame that fails one check is ignored, and a good frame right behind it is
// still found.
TEST_P(BrokenFrames, AreIgnoredAndTheNextFrameIsFound) {
  const std::vector<std::uint8_t> broken = Hex(GetParam().bytes);
  const std::vector<std::uint8_t> good = test::kReqUd2Selected;
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(Concat(broken, good));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], MakeShortFrame(0x5B, 0xFD));
  // At least one, because a start byte inside the broken frame, such as the second 68, can open
  // another candidate that fails too.
  EXPECT_GE(parser.rejectedFrames(), 1u);
  EXPECT_EQ(parser.discardedBytes(), broken.size());
  EXPECT_EQ(parser.pendingBytes(), 0u);
}

// Each row spoils one thing. LengthBelowThree carries a correct checksum, 43 + FD = 140 giving 40,
// so only its length can get it refused.
INSTANTIATE_TEST_SUITE_P(
    EachCheck, BrokenFrames,
    ::testing::Values(
        BrokenFrameCase{"ShortChecksum", "10 5B FD 59 16"},
        BrokenFrameCase{"ShortStopByte", "10 5B FD 58 17"},
        BrokenFrameCase{"LongChecksum", "68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A3 16"},
        BrokenFrameCase{"LongStopByte", "68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A2 15"},
        BrokenFrameCase{"SecondLengthDiffers", "68 0B 0C 68 43 FD 52 78 56 34 12 FF FF FF FF A2 16"},
        BrokenFrameCase{"SecondStartByte", "68 0B 0B 69 43 FD 52 78 56 34 12 FF FF FF FF A2 16"},
        BrokenFrameCase{"LengthBelowThree", "68 02 02 68 43 FD 40 16"},
        BrokenFrameCase{"ControlChecksum", "68 03 03 68 53 FE 50 A2 16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameParser, NoiseBeforeAFrameIsDiscarded) {
  const std::vector<std::uint8_t> noise = LineNoise(300, 7);
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(Concat(noise, test::kSelect12345678));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].controlInfo, 0x52);
  EXPECT_EQ(parser.discardedBytes(), noise.size());
}

// The short-frame candidate 10 68 05 05 68 fails its check; the global readout
// request that starts on its second byte is still found.
TEST(FrameParser, FindsAFrameThatBeginsInsideARejectedOne) {
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(Concat(Hex("10"), test::kGlobalReadout));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(EncodeFrame(frames[0]), test::kGlobalReadout);
  // The candidate's sum is 68 + 05 = 6D, not 05. Only its first byte is dropped, and the search
  // resumes at the next one.
  EXPECT_EQ(parser.rejectedFrames(), 1u);
  EXPECT_EQ(parser.discardedBytes(), 1u);
}

TEST(FrameParser, FrameSplitAtAnyPointIsHandedOutOnceWhole) {
  const std::vector<std::uint8_t>& bytes = test::kSelect12345678;
  // Both parts hold at least one byte, and a new parser each time keeps one split from affecting
  // the next.
  for (std::size_t split = 1; split < bytes.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    FrameParser parser;
    const auto first = std::span(bytes).first(split);
    const auto rest = std::span(bytes).subspan(split);
    EXPECT_TRUE(parser.Feed(first).empty());
    EXPECT_EQ(parser.pendingBytes(), split);
    const std::vector<Frame> frames = parser.Feed(rest);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(EncodeFrame(frames[0]), bytes);
  }
}

TEST(FrameParser, SeveralFramesInOneChunkComeOutInOrder) {
  const std::vector<std::uint8_t> chunk =
      Concat(Concat(test::kSelect12345678, Hex("E5")), Concat(test::kGlobalReadout, test::kReqUd2Selected));
  FrameParser parser;
  const std::vector<Frame> frames = parser.Feed(chunk);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].controlInfo, 0x52);
  EXPECT_EQ(frames[1].kind, FrameKind::kSingleChar);
  EXPECT_EQ(frames[2].controlInfo, 0x51);
  EXPECT_EQ(frames[3].kind, FrameKind::kShort);
}

// A request cut off by the master leaves a candidate that waits for 17 bytes;
// once the line is idle it is given up, and the short frame that came behind
// it is found.
TEST(FrameParser, IdleLineGivesUpAnUnfinishedFrame) {
  FrameParser parser;
  const std::vector<std::uint8_t> cut = Hex("68 0B 0B 68 43 FD");
  // 6 + 5 bytes are 11, still short of the announced length, so nothing comes out yet.
  EXPECT_TRUE(parser.Feed(Concat(cut, test::kReqUd2Selected)).empty());
  const std::vector<Frame> frames = parser.FlushIncomplete();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], MakeShortFrame(0x5B, 0xFD));
  EXPECT_EQ(parser.pendingBytes(), 0u);
  EXPECT_EQ(parser.discardedBytes(), cut.size());
  EXPECT_TRUE(parser.FlushIncomplete().empty());
}

// One parser takes all 50 chunks, so a candidate left over from one chunk runs on into the next
// and any build-up would show.
TEST(FrameParser, HoldsNoMoreThanOneFrameOfNoise) {
  FrameParser parser;
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    std::vector<std::uint8_t> noise = LineNoise(400, seed);
    // Sprinkle false long-frame starts with plausible length fields.
    for (std::size_t i = 0; i + 4 < noise.size(); i += 37) {
      // Two equal FF lengths make a plausible header that claims 255 + 6 = 261 bytes, the longest
      // wait a length byte can ask for. The loop bound keeps i + 3 inside the chunk.
      noise[i] = 0x68;
      noise[i + 1] = noise[i + 2] = 0xFF;
      noise[i + 3] = 0x68;
    }
    parser.Feed(noise);
    EXPECT_LE(parser.pendingBytes(), FrameParser::kMaxFrameSize);
  }
  // Without the flush, a false start still waiting for its 261 bytes could hold back the request
  // below.
  parser.FlushIncomplete();
  const std::vector<Frame> frames = parser.Feed(test::kReqUd2Selected);
  EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
}  // namespace kv::sim
