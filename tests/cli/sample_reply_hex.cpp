// Prints the sample meter's reply telegram as hex bytes separated by spaces,
// for tests of the command-line tool (and for trying it by hand).
#include <cstdio>

#include "mbus/sample_telegrams.h"

int main() {
  const char* separator = "";
  for (const std::uint8_t byte : kv::test::SampleReply()) {
    std::printf("%s%02X", separator, byte);
    separator = " ";
  }
  std::printf("\n");
  return 0;
}
