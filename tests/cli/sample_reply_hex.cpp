// Prints a reply telegram as hex bytes separated by spaces, for tests of the
// command-line tool (and for trying it by hand):
//   sample_reply_hex                             the sample meter's reply
//   sample_reply_hex fabrication-number-as-power a fabrication number where the power row looks
//   sample_reply_hex energy-read-as-volume       unknown records make the volume row read the energy
//   sample_reply_hex short-header                the sample records behind the short header (CI 7A)
//   sample_reply_hex no-header                   the sample records with no data header (CI 78)
//   sample_reply_hex set-clock                   a master's SND_UD setting a meter's clock (C 53, CI 51)
//   sample_reply_hex ci-73 | ci-76               the sample header and records under CI 73 or 76
//   sample_reply_hex application-error           CI 70: unimplemented CI field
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
  } else if (std::strcmp(which, "short-header") == 0) {
    reply = kv::test::RspUdShortHeader(kv::test::SampleRecordBytes());
  } else if (std::strcmp(which, "no-header") == 0) {
    reply = kv::test::RspUdNoHeader(kv::test::SampleRecordBytes());
  } else if (std::strcmp(which, "set-clock") == 0) {
    reply = kv::test::LongFrame(0x53, kv::test::kSampleBusAddress, 0x51,
                                Records({{0x0C, 0x13, 0x11, 0x11, 0x11, 0x11},
                                         {0x0C, 0x14, 0x22, 0x22, 0x22, 0x22},
                                         {0x04, 0x6D, 0x3B, 0x17, 0x3F, 0x1C}}));
  } else if (std::strcmp(which, "ci-73") == 0 || std::strcmp(which, "ci-76") == 0) {
    Bytes reply72 = kv::test::SampleReply();
    reply72[6] = which[4] == '3' ? 0x73 : 0x76;
    reply72[reply72.size() - 2] = static_cast<std::uint8_t>(reply72[reply72.size() - 2] + reply72[6] - 0x72);
    reply = reply72;
  } else if (std::strcmp(which, "application-error") == 0) {
    reply = kv::test::LongFrame(0x08, kv::test::kSampleBusAddress, 0x70, Bytes{0x01});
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
