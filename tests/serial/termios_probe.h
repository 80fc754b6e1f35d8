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
};

TerminalLine ProbeTerminal(int fd);

}  // namespace kv::test
