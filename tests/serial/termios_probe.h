// The line settings a terminal actually has, read from outside the port.
#pragma once

#include <cstdint>

namespace kv::test {

struct TerminalLine {
  std::uint32_t baud;
  int dataBits;
  bool parity;
  bool twoStopBits;
  bool raw;  // no canonical mode, no echo, no output processing
  // The rate as a reader that knows only the Bnnn speed codes sees it (stty,
  // tcgetattr and cfgetospeed of the C library): 0 when the terminal carries
  // no such code, which stty shows as "speed 0 baud".
  std::uint32_t codedBaud;
};

TerminalLine ProbeTerminal(int fd);

}  // namespace kv::test
