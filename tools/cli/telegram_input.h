// Telegram bytes from text as people paste it:
//  - hex bytes with or without blanks ("68 1F 1F 68", "681F1F68"), with 0x
//    prefixes, separated by commas, colons or semicolons;
//  - the tool's own --trace lines ("Read Receive    68 D3 ..."), also with a
//    leading time stamp ("[123 ms]") and a byte count ("(217 bytes)");
//    of several traced frames the last "Read Receive" one is taken;
//  - dump lines of other M-Bus tools, whose bytes follow a label and a colon
//    ("Received: 68 1F ...");
//  - a byte-order mark (UTF-8, or UTF-16 as some shells write files).
// Lines that are none of these (other messages of a log) are passed over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::cli {

struct InputText {
  std::string source;  // "argument 1", "standard input"
  std::string text;
};

struct TelegramInput {
  std::vector<std::uint8_t> bytes;
  // Where the bytes were taken from when they are one labelled frame of a
  // log: "standard input, line 6 (Read Receive)"; empty for plain hex.
  std::string origin;
  // Byte counts that a line announces and does not hold.
  std::vector<std::string> warnings;
  // Set when the input is refused: what is wrong and where (source, line and
  // column), quoting no more than a few characters of it.
  std::string error;
};

TelegramInput ReadTelegramInput(const std::vector<InputText>& inputs);

}  // namespace kv::cli
