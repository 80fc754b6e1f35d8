// The lines of `read --trace`: stamp, label, byte count, bytes and, behind a
// data reply, the verdict; each read back by decode's input reader to the
// bytes it shows.
#include "tools/cli/read/trace_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/sample_telegrams.h"
#include "tools/cli/decode/telegram_input.h"

namespace kv::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Works on its own copy, so kReply stays intact for the other cases. The position is not checked
// and must lie inside the telegram.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// The count must not exceed the telegram's size.
Bytes First(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + count);
}

// 27 bytes in all: L is 0x15, or 21, for C, A, CI, twelve header bytes and these six record bytes,
// plus four head bytes, checksum and stop byte.
const Bytes kReply = test::RspUd(Bytes{0x0C, 0x13, 0x11, 0x22, 0x33, 0x44});

TEST(ReplyVerdict, NamesWhatTheFrameCheckFinds) {
  // Each damaged case spoils one thing, so the verdict shows which check spoke. The last two bytes
  // are checksum and stop byte; byte 2 is the second L, which no longer equals the first. In "L of
  // 2" the checksum 08 + 05 = 0D holds, yet there is no room for a CI.
  const struct {
    const char* name;
    Bytes reply;
    std::string verdict;
  } cases[] = {
      {"intact", kReply, "checksum right, meter 12345678"},
      {"another meter's", test::RspUd(Bytes{0x0C, 0x13, 0x11, 0x22, 0x33, 0x44}, 0x87654321),
       "checksum right, meter 87654321, not 12345678"},
      {"no fixed data header",
       test::LongFrame(0x08, 0x05, 0x78, Bytes{0x0C, 0x13, 0x11, 0x22, 0x33, 0x44}),
       "checksum right, no fixed data header"},
      {"a master's SND_UD", test::LongFrame(0x53, 0x05, 0x51, Bytes{0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}),
       "checksum right, C 53 is no RSP_UD"},
      {"fixed data structure", test::LongFrame(0x08, 0x05, 0x73, Bytes{0x0C, 0x13, 0x11, 0x22, 0x33, 0x44}),
       "checksum right, CI 73 not decoded"},
      {"L of 2", Bytes{0x68, 0x02, 0x02, 0x68, 0x08, 0x05, 0x0D, 0x16}, "checksum right, L below 3"},
      {"checksum",
       WithByte(kReply, kReply.size() - 2,
                static_cast<std::uint8_t>(kReply[kReply.size() - 2] + 1)),
       "checksum wrong"},
      {"stop byte", WithByte(kReply, kReply.size() - 1, 0x17), "checksum right, stop byte wrong"},
      {"cut", First(kReply, 10), "cut short: 10 of " + std::to_string(kReply.size()) + " bytes"},
      {"head", WithByte(kReply, 2, 0x20), "frame head damaged"},
      {"noise", Bytes{0x11, 0x22, 0x33, 0x44, 0x55}, "no telegram start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected meter is BCD in hex digits, like the identification in the frame.
    EXPECT_EQ(ReplyVerdict(c.reply, 0x12345678), c.verdict);
  }
}

TEST(TraceLine, CarriesStampLabelCountBytesAndTheReplysVerdict) {
  const Bytes select = {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0x78, 0x56,
                        0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xA2, 0x16};
  // Without an expected meter no verdict is added. The stamp is padded to six places, the label to
  // fourteen and the count to a fixed width, so the bytes line up.
  EXPECT_EQ(
      TraceLine(milliseconds(0), "Select Send", select, std::nullopt),
      "[     0 ms] Select Send    (17 bytes)  68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A2 16");
  EXPECT_EQ(TraceLine(milliseconds(71), "Select Receive", Bytes{0xE5}, std::nullopt),
            "[    71 ms] Select Receive (1 byte)    E5");
  // An empty reply is reported as such even though a meter is expected; there is no frame to
  // judge.
  EXPECT_EQ(TraceLine(milliseconds(2150), "Read Receive", Bytes{}, 0x12345678),
            "[  2150 ms] Read Receive   (0 bytes)   (no reply)");
  // Seven digits overflow the six places of the stamp: the line grows and no digit is cut.
  const std::string reply = TraceLine(milliseconds(1234567), "Read Receive", kReply, 0x12345678);
  EXPECT_EQ(reply.rfind("[1234567 ms] Read Receive   (27 bytes)  68 15 15 68 08 05 72 ", 0), 0u)
      << reply;
  EXPECT_TRUE(reply.ends_with(" 16 (checksum right, meter 12345678)")) << reply;
}

// What the trace shows is what `decode -` takes from it: the bytes of the
// last Read Receive line that holds any, whatever its verdict says.
TEST(TraceLine, DecodeReadsTheLinesBackToTheirBytes) {
  // Byte 8 belongs to the identification, so the checksum no longer fits and the line ends in a
  // bad verdict; decode must still return the bytes as they came.
  const Bytes damaged = WithByte(kReply, 8, 0x99);
  const struct {
    const char* name;
    std::vector<std::string> lines;
    Bytes bytes;
  } cases[] = {
      {"a full transaction",
       {TraceLine(milliseconds(0), "Select Send", Bytes{0x68, 0x0B}, std::nullopt),
        TraceLine(milliseconds(70), "Select Receive", Bytes{0xE5}, std::nullopt),
        TraceLine(milliseconds(70), "Read Send", Bytes{0x10, 0x5B, 0xFD, 0x58, 0x16}, std::nullopt),
        TraceLine(milliseconds(900), "Read Receive", kReply, 0x12345678)},
       kReply},
      {"a reply with a wrong checksum",
       {TraceLine(milliseconds(900), "Read Receive", damaged, 0x12345678)},
       damaged},
      {"a reply, then a silent poll",
       {TraceLine(milliseconds(900), "Read Receive", kReply, 0x12345678),
        TraceLine(milliseconds(3100), "Read Receive", Bytes{}, 0x12345678)},
       kReply},
      {"a cut reply",
       {TraceLine(milliseconds(9), "Read Receive", First(kReply, 7), 0x12345678)},
       First(kReply, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.lines) text += line + "\n";
    const TelegramInput input = ReadTelegramInput({{"standard input", text}});
    EXPECT_EQ(input.error, "") << text;
    // Has to be an ASSERT, because the next line indexes the first telegram.
    ASSERT_EQ(input.telegrams.size(), 1u) << text;
    EXPECT_EQ(input.telegrams[0].bytes, c.bytes) << text;
    // The message is evaluated only when the check fails, so front() is not reached with an empty
    // list.
    EXPECT_TRUE(input.warnings.empty()) << input.warnings.front();
  }
}

}  // namespace
}  // namespace kv::cli
