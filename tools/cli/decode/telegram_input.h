// Telegram bytes from text as people paste it:
//  - hex bytes with or without blanks ("68 1F 1F 68", "681F1F68"), with 0x
//    prefixes, separated by commas, colons or semicolons;
//  - the tool's own --trace lines ("Read Receive    68 D3 ..."), also with a
//    leading time stamp ("[123 ms]") and a byte count ("(217 bytes)");
//    every "Read Receive" line with bytes is a telegram;
//  - dump lines of other M-Bus tools, whose bytes follow a label and a colon
//    ("Received: 68 1F ...", "[2024-03-15 10:30:01] RECV (217): 68 ..."),
//    every received long frame a telegram;
//  - lists as programs print them: "[68, D3, ...]", "[0x68, 0xD3, ...]",
//    also over several lines;
//  - Python bytes literals and escapes: b'h\xd3\xd3h...' (printable bytes
//    as their characters, as repr() writes them), "\x68\xd3...";
//  - a byte-order mark (UTF-8, or UTF-16 as some shells write files).
// In a log, lines that are none of these (other messages, the XML a tool
// prints of what it decoded) are passed over. Plain hex that holds several
// long frames one behind the other gives each as a telegram of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::cli {

struct InputText {
  std::string source;  // "argument 1", "standard input"
  std::string text;
};

struct Telegram {
  std::vector<std::uint8_t> bytes;
  // Where the bytes were taken from when they are a labelled frame of a log:
  // "standard input, line 6 (Read Receive)"; empty for plain hex.
  std::string origin;
};

struct TelegramInput {
  std::vector<Telegram> telegrams;  // in the order of the input; none on error
  // Byte counts that a line announces and does not hold.
  std::vector<std::string> warnings;
  // Set when the input is refused: what is wrong and where (source, line and
  // column), quoting no more than a few characters of it.
  std::string error;
};

TelegramInput ReadTelegramInput(const std::vector<InputText>& inputs);

}  // namespace kv::cli
