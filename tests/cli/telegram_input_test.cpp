// Telegram bytes from text as people paste it, and the messages for text
// that holds none: each names the place and quotes only a few characters.
#include "tools/cli/decode/telegram_input.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kv::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Names each text "argument N", counted from 1, as the command line would hand it over. The tests
// pass such named texts to ReadTelegramInput and compare what comes back: telegrams with their
// bytes and origin, warnings, or one error text. The name given here is what origins and error
// places begin with. Tables of pastes drive the parameterized suites for one telegram, several
// telegrams and refusals; generated and very long pastes follow at the end.
std::vector<InputText> Arguments(std::initializer_list<std::string> texts) {
  std::vector<InputText> inputs;
  for (const std::string& text : texts) inputs.push_back({"argument " + std::to_string(inputs.size() + 1), text});
  return inputs;
}

std::vector<InputText> StandardInput(std::string text) { return {{"standard input", std::move(text)}}; }

const std::string kTrace =
    "Reading the built-in simulated meter on /dev/pts/3\n"
    "Select Send     68 0B 0B 68 43 FD 52 78 56 34 12 FF FF FF FF A2 16\n"
    "Select Receive  E5\n"
    "List Send       68 05 05 68 43 FE 51 7F 7E 8F 16\n"
    "List Receive    E5\n"
    "Read Send       10 5B FD 58 16\n"
    "Read Receive    68 03 03 68 08 01 72 7B 16\n";

// One paste that must give exactly one telegram. Origin and warnings default to empty, which is
// what plain bytes without a label are expected to give.
struct InputCase {
  const char* name;
  std::vector<InputText> inputs;
  Bytes bytes;
  std::string origin = {};
  std::vector<std::string> warnings = {};
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failure would show the parameter as raw object bytes.
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

// Only the start of a long frame: L = 1F announces 31 bytes that do not follow. Reading the input
// must pass it on as it is, without judging whether the frame is complete. These constants stand
// above the tables that copy them, because objects in one source file are initialized in the order
// of their definitions.
const Bytes kShort = {0x68, 0x1F, 0x1F, 0x68};
// A complete frame: L = 3 covers 08 01 72, and their sum 7B is the checksum.
const Bytes kTraceReply = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16};

// String literals are split where a hex or octal escape would otherwise swallow the digit behind
// it, as in "\xBF" "68". The UTF-16 text needs its length of 12 (two mark bytes and five
// characters of two bytes), since it holds zero bytes. A wrong byte count in a trace is only a
// warning: 217 announced, 4 held, and the 4 are still used. An acknowledgement E5 is taken when
// the trace has nothing longer. In the whole debug output the last line, 2400, looks like hex but
// must not join the reply.
const InputCase kInputs[] = {
    {"SpacedBytes", Arguments({"68 1F 1F 68"}), kShort},
    {"OneGroup", Arguments({"681F1F68"}), kShort},
    {"Groups", Arguments({"681F 1F68"}), kShort},
    {"OneByteAnArgument", Arguments({"68", "1F", "1F", "68"}), kShort},
    {"LowerCase", Arguments({"68 1f 1f 68"}), kShort},
    {"ZeroXPrefixes", Arguments({"0x68 0x1F 0X1f 0x68"}), kShort},
    {"ZeroXWithOneDigit", Arguments({"0x68 0x5"}), {0x68, 0x05}},
    {"Commas", Arguments({"0x68, 0x1F, 0x1F, 0x68"}), kShort},
    {"CommasWithoutBlanks", Arguments({"68,1F,1F,68"}), kShort},
    {"Colons", Arguments({"68:1F:1F:68"}), kShort},
    {"Semicolons", Arguments({"68;1F; 1F;68"}), kShort},
    {"Utf8ByteOrderMark", StandardInput("\xEF\xBB\xBF" "68 1F 1F 68\n"), kShort},
    {"Utf16ByteOrderMark", StandardInput(std::string("\xFF\xFE" "6\0" "8\0" " \0" "1\0" "F\0", 12)), {0x68, 0x1F}},
    {"Lines", StandardInput("68 1F\n1F 68\n"), kShort},
    {"WindowsLines", StandardInput("68 1F\r\n1F 68\r\n"), kShort},
    {"BlankLines", StandardInput("\n68 1F\n\n1F 68\n\n"), kShort},
    {"TraceTakesTheReply", StandardInput(kTrace), kTraceReply, "standard input, line 7 (Read Receive)"},
    {"TraceWithWindowsLines",
     StandardInput("Select Receive  E5\r\nRead Receive    68 03 03 68 08 01 72 7B 16\r\n"),
     kTraceReply,
     "standard input, line 2 (Read Receive)"},
    {"TraceWithTimeStampsAndCounts",
     StandardInput("[0 ms] Read Send (5 bytes) 10 5B FD 58 16\n"
                   "[35 ms] Read Receive (9 bytes) 68 03 03 68 08 01 72 7B 16\n"),
     kTraceReply,
     "standard input, line 2 (Read Receive)"},
    {"TraceWithBareTimeStamps",
     StandardInput("12 ms   Read Send       10 5B FD 58 16\n"
                   "1234 ms Read Receive    68 03 03 68 08 01 72 7B 16\n"),
     kTraceReply,
     "standard input, line 2 (Read Receive)"},
    {"TraceWithARemarkBehindTheBytes",
     StandardInput("[35 ms] Read Receive (9 bytes) 68 03 03 68 08 01 72 7B 16 (checksum right)\n"),
     kTraceReply,
     "standard input (Read Receive)"},
    {"TraceLineWrappedByATerminal",
     StandardInput("Read Receive    68 03 03 68\n08 01 72\n7B 16\nRead Send 10 5B FD 58 16\n"),
     kTraceReply,
     "standard input, line 1 (Read Receive)"},
    {"TraceLineAsAnArgument", Arguments({"Read Receive    68 1F 1F 68"}), kShort, "argument 1 (Read Receive)"},
    {"CountThatDiffersIsWarned",
     StandardInput("[35 ms] Read Receive (217 bytes) 68 1F 1F 68\n"),
     kShort,
     "standard input (Read Receive)",
     {"standard input (Read Receive) announces 217 bytes and holds 4"}},
    {"LibmbusDump",
     StandardInput("Sending: 10 5B FE 59 16\nReceived: 68 1F 1F 68\n"),
     kShort,
     "standard input, line 2 (Received)"},
    {"DumpWithStampAndCount",
     StandardInput("[2024-03-15 10:30:00] SEND (005): 10 5B FE 59 16\n[2024-03-15 10:30:01] RECV (004): 68 1F 1F 68\n"),
     kShort,
     "standard input, line 2 (RECV)"},
    {"DumpWithAColonInItsStamp",
     StandardInput("Mar 15 10:30:01 RECV: 68:1F:1F:68\n"),
     kShort,
     "standard input (Mar 15 10:30:01 RECV)"},
    {"OnlyAnAcknowledgement", StandardInput("Select Receive  E5\n"), {0xE5}, "standard input (Select Receive)"},
    {"HexList", Arguments({"[68, 1F, 1F, 68]"}), kShort},
    {"ZeroXList", StandardInput("[0x68, 0x1f, 0x1F, 0x68]\n"), kShort},
    {"ListOverSeveralLines", StandardInput("[0x68, 0x1F,\n 0x1F,\n 0x68]\n"), kShort},
    {"ListAsSeparateArguments", Arguments({"[68,", "1F,", "1F,", "68]"}), kShort},
    {"PythonEscapes", Arguments({"b'\\x68\\x1f\\x1f\\x68'"}), kShort},
    // repr() writes printable bytes as characters: 68 is h, 1F stays \x1f.
    {"PythonRepr", StandardInput("b'h\\x1f\\x1fh'\n"), kShort},
    {"PythonReprWithQuotesAndEscapes", Arguments({"b\"'\\\\\\n \""}), {0x27, 0x5C, 0x0A, 0x20}},
    {"PythonLiteralsOverSeveralLines", StandardInput("(b'h\\x1f'\n b'\\x1fh')\n"), kShort},
    {"BareEscapes", Arguments({"\\x68\\x1F\\x1f\\x68"}), kShort},
    // The whole debug output of a general M-Bus library's request tool:
    // messages, its dumps with stamps and counts, and the XML it decoded.
    {"WholeDebugOutputOfAnotherTool",
     StandardInput("mbus_serial_connect: baudrate 2400\n"
                   "[2024-03-15 10:30:00] SEND (005): 10 5B 05 60 16\n"
                   "[2024-03-15 10:30:01] RECV (009): 68 03 03 68 08 01 72 7B 16\n"
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                   "<MBusData>\n"
                   "    <SlaveInformation>\n"
                   "        <Id>12345678</Id>\n"
                   "    </SlaveInformation>\n"
                   "</MBusData>\n"
                   "2400\n"),
     kTraceReply,
     "standard input, line 3 (RECV)"},
};

// Holds no state. Each table needs a fixture type of its own, because a suite's tests run for
// every table instantiated under its name.
class InputCases : public testing::TestWithParam<InputCase> {};

TEST_P(InputCases, GiveTheTelegramsBytes) {
  const InputCase& c = GetParam();
  const TelegramInput input = ReadTelegramInput(c.inputs);
  EXPECT_EQ(input.error, "");
  // Stops the test here on a wrong count, as indexing an empty vector below would be undefined.
  ASSERT_EQ(input.telegrams.size(), 1u);
  EXPECT_EQ(input.telegrams[0].bytes, c.bytes);
  EXPECT_EQ(input.telegrams[0].origin, c.origin);
  EXPECT_EQ(input.warnings, c.warnings);
}

// The result becomes part of the test's name, so case names must be unique within their table and
// hold only letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<InputCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Pasted, InputCases, testing::ValuesIn(kInputs), CaseName);

// A paste with more than one frame, and the telegrams expected from it in the order of the text.
struct SeveralCase {
  const char* name;
  std::vector<InputText> inputs;
  std::vector<Telegram> telegrams;
};

void PrintTo(const SeveralCase& c, std::ostream* out) { *out << c.name; }

// Differs from kTraceReply in address and CI field (08 + 02 + 78 = 82), so telegrams in swapped
// order are noticed.
const Bytes kOtherReply = {0x68, 0x03, 0x03, 0x68, 0x08, 0x02, 0x78, 0x82, 0x16};

// A Read Receive line without bytes is passed over when other lines hold replies. In a plain
// exchange the short frames (10 ... 16) and E5 are left out, so five lines give two telegrams with
// empty origins.
const SeveralCase kSeveral[] = {
    {"TraceOfSeveralPolls",
     StandardInput("Read Receive    68 1F 1F 68\nRead Send       10 5B FD 58 16\n"
                   "Read Receive    68 03 03 68 08 01 72 7B 16\nRead Receive    (no reply)\n"),
     {{kShort, "standard input, line 1 (Read Receive)"}, {kTraceReply, "standard input, line 3 (Read Receive)"}}},
    {"DumpOfTwoReplies",
     StandardInput("SEND: 10 5B 01 5C 16\nRECV: 68 03 03 68 08 01 72 7B 16\n"
                   "SEND: 10 5B 02 5D 16\nRECV: 68 03 03 68 08 02 78 82 16\n"),
     {{kTraceReply, "standard input, line 2 (RECV)"}, {kOtherReply, "standard input, line 4 (RECV)"}}},
    {"PlainFramesOneBehindTheOther", Arguments({"68 03 03 68 08 01 72 7B 16 68 03 03 68 08 02 78 82 16"}),
     {{kTraceReply, ""}, {kOtherReply, ""}}},
    {"PlainExchangeWithAcknowledgementsAndRequests",
     StandardInput("10 5B 01 5C 16\nE5\n68 03 03 68 08 01 72 7B 16\n10 5B 02 5D 16\n68 03 03 68 08 02 78 82 16\n"),
     {{kTraceReply, ""}, {kOtherReply, ""}}},
    // Bytes in front of a frame: one telegram, searched for its start as the
    // driver searches a reply.
    {"GarbageInFrontIsOneTelegram", Arguments({"FF 68 03 03 68 08 01 72 7B 16 68 03 03 68 08 02 78 82 16"}),
     {{Bytes{0xFF, 0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16, 0x68, 0x03, 0x03, 0x68, 0x08, 0x02, 0x78,
             0x82, 0x16},
       ""}}},
};

class SeveralCases : public testing::TestWithParam<SeveralCase> {};

TEST_P(SeveralCases, GiveEveryTelegramInTheirOrder) {
  const SeveralCase& c = GetParam();
  const TelegramInput input = ReadTelegramInput(c.inputs);
  EXPECT_EQ(input.error, "");
  // The loop indexes both vectors by the expected count, so a shorter result must end the test
  // first.
  ASSERT_EQ(input.telegrams.size(), c.telegrams.size());
  for (std::size_t t = 0; t < c.telegrams.size(); ++t) {
    EXPECT_EQ(input.telegrams[t].bytes, c.telegrams[t].bytes) << "telegram " << t + 1;
    EXPECT_EQ(input.telegrams[t].origin, c.telegrams[t].origin) << "telegram " << t + 1;
  }
}

std::string SeveralName(const testing::TestParamInfo<SeveralCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Pasted, SeveralCases, testing::ValuesIn(kSeveral), SeveralName);

// A paste that must be refused, with the complete error text.
struct ErrorCase {
  const char* name;
  std::vector<InputText> inputs;
  std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// Columns count from 1 and point at the bad character itself: in "68 1G" the G is column 5. An odd
// group, a bad 0x byte or a bad escape is placed at its start instead. Each argument counts its
// own columns. A UTF-8 character counts as one column, so the two-byte letter in the label leaves
// the G at column 16, though it is the 17th byte.
const ErrorCase kErrors[] = {
    {"NotAHexDigit", Arguments({"68 1G"}), "argument 1, column 5: \"G\" is not a hex digit, in \"1G\""},
    {"OddGroup", Arguments({"68 1F1"}), "argument 1, column 4: odd number of hex digits (3) in \"1F1\""},
    {"WordAmongTheBytes", Arguments({"68", "1F", "X1"}), "argument 3, column 1: \"X\" is not a hex digit, in \"X1\""},
    {"DigitsFirstThenGarbage", Arguments({"68", "1F", "1X"}), "argument 3, column 2: \"X\" is not a hex digit, in \"1X\""},
    {"OnALaterLine", StandardInput("68 1F\n1F 68\n68 0Z\n"),
     "standard input, line 3, column 5: \"Z\" is not a hex digit, in \"0Z\""},
    {"NonAsciiIsQuotedAsBytes", StandardInput("68 \xC2\xB0"),
     "standard input, column 4: \"\\xC2\" is not a hex digit, in \"\\xC2\\xB0\""},
    {"ColumnsCountCharacters", StandardInput("R\xC3\xA9" "ception: 68 1G"),
     "standard input, column 16: \"G\" is not a hex digit, in \"1G\""},
    {"ZeroXAlone", Arguments({"68 0x"}), "argument 1, column 4: \"0x\" is not a hex byte (0x and one or two hex digits)"},
    {"ZeroXTooLong", Arguments({"0x681F"}),
     "argument 1, column 1: \"0x681F\" is not a hex byte (0x and one or two hex digits)"},
    {"BadByteInATracedReply", StandardInput("Select Receive  E5\nRead Receive    68 1F 1G 68\n"),
     "standard input, line 2, column 24: \"G\" is not a hex digit, in \"1G\""},
    {"BadByteBehindADumpLabel", StandardInput("Received: 68 1G\n"),
     "standard input, column 15: \"G\" is not a hex digit, in \"1G\""},
    {"BadEscape", Arguments({"b'\\x68\\xG1'"}), "argument 1, column 7: \"xG1\" behind a backslash is not a \\x escape (x and two hex digits)"},
    {"UnclosedLiteral", Arguments({"b'\\x68\\x1f"}), "argument 1, column 2: the bytes literal opened here is not closed"},
    {"ListWithAWord", Arguments({"[68, 1F, XY]"}), "argument 1, column 10: \"X\" is not a hex digit, in \"XY\""},
    {"Nothing", Arguments({""}), "no telegram bytes in the input"},
    {"OnlyBlanks", StandardInput(" \n\t\n"), "no telegram bytes in the input"},
    {"Words", Arguments({"hello meter"}),
     "no telegram bytes in the input: argument 1, column 1 holds no hex bytes: \"hello meter\""},
    {"TracedReplyWithoutBytes", StandardInput("Read Send 10 5B FD 58 16\nRead Receive (no reply)\n"),
     "the input's Read Receive lines hold no reply"},
    {"LabelledLinesWithoutALongFrame", StandardInput("Sent: 10 5B\nGot: E5\n"),
     "none of the input's 2 labelled lines holds a long frame (68 L L 68 ...)"},
};

class ErrorCases : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorCases, NameThePlaceOfTheBadByte) {
  const ErrorCase& c = GetParam();
  const TelegramInput input = ReadTelegramInput(c.inputs);
  // The whole text is compared, so any change of wording in the messages has to be made in the
  // table too.
  EXPECT_EQ(input.error, c.error);
}

std::string ErrorName(const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Refused, ErrorCases, testing::ValuesIn(kErrors), ErrorName);

// Pastes made of the characters the pasted forms are made of, cut anywhere:
// each is read or refused, never read past its end (the address sanitizer
// watches), and a paste that is read gives at least one telegram with bytes.
TEST(TelegramInput, ArbitraryPastesAreReadOrRefused) {
  // Holds whole tokens and broken halves of them, so that random joins open literals and lists
  // without closing them. The octal escapes lie on both sides of a byte's range: \377 is 255, \400
  // is 256.
  static constexpr std::string_view kPieces[] = {"68", "1F", "0x", "\\x", "\\", "b'", "'", "\"", "[", "]", ",", " ",
                                                 "\n", "h", "RECV", ":", "(", ")", "+", "Read Receive", "[1 ms]", "<",
                                                 "7", "Z", "\\0", "\\377", "\\400", "E5", "16", "\r\n"};
  // The fixed start value gives the same pastes in every run, so a failure can be repeated.
  std::uint32_t state = 21;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods (the lowest just alternates), so
    // they are dropped before the remainder is taken.
    return state >> 8;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Draws the count once, 0 to 23 pieces; 0 leaves an empty text, which must be refused.
    for (std::size_t n = next() % 24; n > 0; --n) text += kPieces[next() % std::size(kPieces)];
    const TelegramInput input = ReadTelegramInput(StandardInput(text));
    // An error and telegrams exclude each other: a refused paste must not hand over the part read
    // before the bad place.
    if (!input.error.empty()) {
      EXPECT_TRUE(input.telegrams.empty()) << text;
      continue;
    }
    ASSERT_FALSE(input.telegrams.empty()) << text;
    for (const Telegram& telegram : input.telegrams) EXPECT_FALSE(telegram.bytes.empty()) << text;
  }
}

TEST(TelegramInput, OddMegabyteIsQuotedInAFewCharacters) {
  // An odd count of digits in a single group. The message gives the full count but quotes only
  // twelve digits and an ellipsis.
  const std::string megabyte(1000001, '6');
  const TelegramInput input = ReadTelegramInput(StandardInput(megabyte + "\n"));
  EXPECT_EQ(input.error, "standard input, column 1: odd number of hex digits (1000001) in \"666666666666\u2026\"");
}

TEST(TelegramInput, LongGarbageIsQuotedInAFewCharacters) {
  // The bad group starts at column 4 with a valid digit, so the first Q is at column 5. The quote
  // starts at the group, not at the Q.
  const std::string garbage = "68 1" + std::string(100000, 'Q');
  const TelegramInput input = ReadTelegramInput(Arguments({garbage}));
  EXPECT_EQ(input.error, "argument 1, column 5: \"Q\" is not a hex digit, in \"1QQQQQQQQQQQ\u2026\"");
}

}  // namespace
}  // namespace kv::cli
