// Prints a reply telegram as hex bytes separated by spaces, for tests of the
// command-line tool (and for trying it by hand):
//   sample_reply_hex                             the sample meter's reply
//   sample_reply_hex fabrication-number-as-power a fabrication number where the power row looks
//   sample_reply_hex energy-read-as-volume       unknown records make the volume row read the energy
#include <cstdio>
#include <cstring>

#include "mbus/sample_telegrams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Records(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes reply;
  const char* which = argc > 1 ? argv[1] : "sample";
  if (std::strcmp(which, "sample") == 0) {
    reply = kv::test::SampleReply();
  } else if (std::strcmp(which, "fabrication-number-as-power") == 0) {
    reply = kv::test::RspUd(Records({{0x0B, 0x79, 0x56, 0x34, 0x12},
                                     {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12},
                                     {0x0C, 0x2B, 0x50, 0x12, 0x00, 0x00}}));
  } else if (std::strcmp(which, "energy-read-as-volume") == 0) {
    reply = kv::test::RspUd(Records({{0x04, 0x13, 0x11, 0x11, 0x11, 0x11},
                                     {0x01, 0x7F, 0x22},
                                     {0x0E, 0x06, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}}));
  } else {
    std::fprintf(stderr, "sample_reply_hex: no telegram named %s\n", which);
    return 2;
  }
  const char* separator = "";
  for (const std::uint8_t byte : reply) {
    std::printf("%s%02X", separator, byte);
    separator = " ";
  }
  std::printf("\n");
  return 0;
}
