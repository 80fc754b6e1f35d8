// How the POSIX layer reads line errors off a real terminal: which termios
// settings make the kernel mark them, how the marked input decodes into the
// data bytes (marks split across reads included), and which ClearCommError
// bits a UART's error counts stand for. A pseudo-terminal carries no parity,
// so the decoding is tested here on byte streams, not on a line.
#include <asm/termbits.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "marked_input.h"
#include "termios_line.h"
#include "uart_error_counts.h"
#include "win32_api.h"

namespace kv::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct MarkCase {
  const char* name;
  std::vector<Bytes> reads;  // the raw input, as successive read() calls return it
  Bytes data;
  bool marked;
};

class MarkedInputTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkedInputTest, DeliversTheDataBytesAndSaysWhetherOneWasMarked) {
  const MarkCase& c = GetParam();
  MarkedInput input;
  Bytes data;
  bool marked = false;
  for (const Bytes& raw : c.reads) {
    // Exactly as much room as raw bytes: the data never outgrow them.
    Bytes out(raw.size());
    const MarkedInput::Decoded decoded = input.Decode(raw, out.data());
    ASSERT_LE(decoded.count, raw.size());
    data.insert(data.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoded.count));
    marked = marked || decoded.marked;
  }
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(marked, c.marked);
  EXPECT_FALSE(input.holding());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MarkedInputTest,
    ::testing::Values(
        MarkCase{"PlainBytes", {{0x68, 0x03, 0x03, 0x68, 0x16}}, {0x68, 0x03, 0x03, 0x68, 0x16},
                 false},
        MarkCase{"DoubledFFIsOneRealFF", {{0x10, 0xFF, 0xFF, 0x16}}, {0x10, 0xFF, 0x16}, false},
        MarkCase{"ManyRealFFs", {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, {0xFF, 0xFF, 0xFF}, false},
        MarkCase{"ErrorMarkGivesItsByte", {{0x68, 0xFF, 0x00, 0x41, 0x16}}, {0x68, 0x41, 0x16},
                 true},
        MarkCase{"ErrorOnAZeroByteOrABreak", {{0xFF, 0x00, 0x00}}, {0x00}, true},
        MarkCase{"ErrorOnAnFFByte", {{0xFF, 0x00, 0xFF, 0x16}}, {0xFF, 0x16}, true},
        MarkCase{"RealFFThenZeroIsNoMark", {{0xFF, 0xFF, 0x00, 0x41}}, {0xFF, 0x00, 0x41}, false},
        MarkCase{"MarkSplitAfterEscape", {{0x68, 0xFF}, {0x00, 0x41, 0x16}}, {0x68, 0x41, 0x16},
                 true},
        MarkCase{"MarkSplitBeforeItsByte", {{0x68, 0xFF, 0x00}, {0x41}}, {0x68, 0x41}, true},
        MarkCase{"MarkSplitIntoThreeReads", {{0xFF}, {0x00}, {0x7E}}, {0x7E}, true},
        MarkCase{"RealFFSplit", {{0x10, 0xFF}, {0xFF, 0x16}}, {0x10, 0xFF, 0x16}, false},
        MarkCase{"EmptyReadKeepsAHalfMark", {{0xFF}, {}, {0xFF}}, {0xFF}, false},
        // The kernel never sends 0xFF before another byte: damaged input,
        // kept, and reported as received in error.
        MarkCase{"LoneFFBeforeAByte", {{0xFF, 0x41, 0x42}}, {0x41, 0x42}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkedInput, APurgeForgetsAHalfMark) {
  MarkedInput input;
  Bytes out(4);
  EXPECT_EQ(input.Decode(Bytes{0xFF, 0x00}, out.data()).count, 0u);
  EXPECT_TRUE(input.holding());
  input.Reset();
  // Had the half mark been kept, 0x41 would be taken as the byte of a mark.
  const MarkedInput::Decoded decoded = input.Decode(Bytes{0x41}, out.data());
  ASSERT_EQ(decoded.count, 1u);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_FALSE(decoded.marked);
}

struct CountCase {
  const char* name;
  UartErrorCounts before;
  UartErrorCounts after;
  DWORD errors;
};

class UartCountsTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(UartCountsTest, NameTheErrorsCountedBetweenTwoReadings) {
  const CountCase& c = GetParam();
  EXPECT_EQ(CommErrorsBetween(c.before, c.after), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, UartCountsTest,
    ::testing::Values(
        CountCase{"Unchanged", {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}, 0},
        CountCase{"Frame", {3, 4, 5, 6, 7}, {4, 4, 5, 6, 7}, CE_FRAME},
        CountCase{"Parity", {3, 4, 5, 6, 7}, {3, 9, 5, 6, 7}, CE_RXPARITY},
        CountCase{"Overrun", {3, 4, 5, 6, 7}, {3, 4, 6, 6, 7}, CE_OVERRUN},
        CountCase{"InputBufferFull", {3, 4, 5, 6, 7}, {3, 4, 5, 8, 7}, CE_RXOVER},
        CountCase{"Break", {3, 4, 5, 6, 7}, {3, 4, 5, 6, 8}, CE_BREAK},
        CountCase{"CountsThatWrapped", {0xFFFFFFFFu, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, CE_FRAME},
        CountCase{"Several", {0, 0, 0, 0, 0}, {1, 2, 3, 0, 0}, CE_FRAME | CE_RXPARITY | CE_OVERRUN}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarkingCase {
  const char* name;
  BYTE parity;
  bool parityChecked;  // fParity
  bool wire;           // a real terminal, not a pseudo-terminal
  bool marks;
};

class LineErrorMarkingTest : public ::testing::TestWithParam<MarkingCase> {};

TEST_P(LineErrorMarkingTest, IsOnWhereAWireCarriesCheckedParity) {
  const MarkingCase& c = GetParam();
  DCB dcb{};
  dcb.BaudRate = 2400;
  dcb.ByteSize = 8;
  dcb.Parity = c.parity;
  dcb.fParity = c.parityChecked ? 1 : 0;
  termios2 t{};
  // Whatever the terminal had before: ignored parity errors would be dropped
  // bytes, not marked ones.
  t.c_iflag = IGNPAR | (c.marks ? 0 : (INPCK | PARMRK));
  ApplyLineSettings(dcb, c.wire, t);
  EXPECT_EQ(MarksLineErrors(dcb, c.wire), c.marks);
  EXPECT_EQ((t.c_iflag & INPCK) != 0, c.marks);
  EXPECT_EQ((t.c_iflag & PARMRK) != 0, c.marks);
  EXPECT_EQ(t.c_iflag & IGNPAR, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LineErrorMarkingTest,
    ::testing::Values(MarkingCase{"EvenOnAWire", EVENPARITY, true, true, true},
                      MarkingCase{"OddOnAWire", ODDPARITY, true, true, true},
                      MarkingCase{"SpaceOnAWire", SPACEPARITY, true, true, true},
                      MarkingCase{"NoParity", NOPARITY, true, true, false},
                      MarkingCase{"ParityNotChecked", EVENPARITY, false, true, false},
                      MarkingCase{"PseudoTerminal", EVENPARITY, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::posix
