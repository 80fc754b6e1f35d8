// Writes the seed corpus of every fuzz target from the telegrams, addresses
// and records the tests use: seed_corpus <folder> makes <folder>/<target>/
// with one file per seed. Built and run as part of the fuzz build, so the
// seeds follow the tests' telegrams and the targets' input layouts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "address_input.h"
#include "decode_input.h"
#include "driver/host_records.h"
#include "line_read_input.h"
#include "meter/mbus_driver.h"
#include "register_read_input.h"
#include "tests/mbus/sample_telegrams.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/meter_readout.h"

namespace kv::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Owns one target's folder for the length of a Write...Seeds function: the constructor empties it,
// each Write adds one file, and ok() reports at the end whether all of them were written. A failed
// write is remembered, not thrown, so the later seeds are still attempted.
class SeedFolder {
 public:
  SeedFolder(const fs::path& root, const char* target) : folder_(root / target) {
    // Removing the folder first keeps seeds that were renamed or dropped from lingering after an
    // earlier run. Only root/target is deleted, so other content of root stays, and two writers
    // must not share a target name or the second would wipe the first one's seeds.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The name must be unique within the folder, because opening an existing file for output
  // truncates it and the earlier seed would be lost.
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder_ / name).c_str());
      // Never set back to true, so one failure anywhere makes the whole writer return false.
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }

 private:
  fs::path folder_;
  bool ok_ = true;
};

using test::Cat;

// Prepends the option byte that the decode and line read seeds carry in front of the telegram; a
// 5-byte reply becomes a 6-byte seed.
Bytes WithOption(std::uint8_t option, const Bytes& reply) { return Cat({{option}, reply}); }

// The requests the driver sends and the answers the meter gives.
const Bytes kSelect = {0x68, 0x0B, 0x0B, 0x68, 0x43, 0xFD, 0x52, 0x78, 0x56,
                       0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xA2, 0x16};
// The length byte 05 counts 43 to 7E, and the checksum 8F is the low byte of their sum 0x28F.
// Changing one of these bytes means changing the checksum too.
const Bytes kGlobalReadout = {0x68, 0x05, 0x05, 0x68, 0x43, 0xFE, 0x51, 0x7F, 0x7E, 0x8F, 0x16};
// A short frame has no length bytes; its checksum 58 is the low byte of 5B + FD = 0x158.
const Bytes kClassTwoRequest = {0x10, 0x5B, 0xFD, 0x58, 0x16};
const Bytes kAck = {0xE5};

// Each seed is an option byte followed by a telegram. The whole replies are written with and
// without kRepairFrame, the single records and odd layouts with one of the two.
bool WriteDecodeSeeds(const fs::path& root) {
  SeedFolder seeds(root, "decode_telegram");
  const Bytes sample = test::SampleReply();
  for (std::uint8_t option : {std::uint8_t{0}, std::uint8_t{kRepairFrame}}) {
    // The prefix keeps the names of the two passes apart; without it the second pass would
    // overwrite the files of the first.
    const std::string tag = option ? "repair-" : "";
    seeds.Write(tag + "sample-reply", WithOption(option, sample));
    // Needs a sample of at least 170 bytes, as the iterator is advanced without a check.
    seeds.Write(tag + "sample-reply-cut-170", WithOption(option, Bytes(sample.begin(), sample.begin() + 170)));
    seeds.Write(tag + "sample-reply-garbage-before", WithOption(option, Cat({{0xFF, 0xE5}, sample})));
    for (std::uint32_t i = 0; i < 3; ++i) {
      seeds.Write(tag + "simulated-readout-" + std::to_string(i),
                  WithOption(option, sim::BuildReadout(sim::MeterIdentity{}, i).frame));
    }
  }
  // Each record of the sample meter alone in a frame, and the edge cases
  // the decoder's tests name.
  const auto& records = test::SampleRecords();
  for (std::size_t r = 0; r < records.size(); ++r) {
    seeds.Write("record-" + std::to_string(r), WithOption(0, test::RspUd(records[r].bytes)));
  }
  // Written with kRepairFrame, unlike the sample's own records above, which use option 0.
  const std::vector<Bytes> edgeRecords = {
      {0x0E, 0x06, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}, {0x0E, 0x0F, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00},
      {0x02, 0x59, 0x29, 0x09, 0x02, 0x5D, 0x38, 0xFF}, {0x0B, 0x3E, 0x50, 0x02, 0x00},
      {0x0E, 0x06, 0x56, 0x34, 0x12, 0x01, 0x00, 0xF0}, {0x0B, 0x3B, 0x5A, 0x02, 0x00},
      {0x04, 0x6D, 0xBB, 0xF7, 0x3F, 0x1C},             {0x03, 0x13, 0x10, 0x00, 0x00, 0x02, 0x59, 0x29, 0x09},
  };
  for (std::size_t r = 0; r < edgeRecords.size(); ++r) {
    seeds.Write("edge-" + std::to_string(r), WithOption(kRepairFrame, test::RspUd(edgeRecords[r])));
  }
  // None of these bytes is 0x68, so there is no place where a long frame could start.
  seeds.Write("no-start", WithOption(0, {0xE5, 0x10, 0x5B, 0xFD, 0x58, 0x16}));
  // The other layouts of variable data, and telegrams that are no reply.
  const Bytes recordBytes = test::SampleRecordBytes();
  seeds.Write("short-header", WithOption(0, test::RspUdShortHeader(recordBytes)));
  seeds.Write("no-header", WithOption(0, test::RspUdNoHeader(recordBytes)));
  seeds.Write("snd-ud", WithOption(0, test::LongFrame(0x53, test::kSampleBusAddress, 0x51, recordBytes)));
  seeds.Write("fixed-data-structure",
              WithOption(0, test::LongFrame(0x08, test::kSampleBusAddress, 0x73, recordBytes)));
  // The checksum is right (08 + 05 = 0D), so only the length is unusual: two bytes hold a control
  // and an address field but no control information field.
  seeds.Write("l-2", WithOption(0, {0x68, 0x02, 0x02, 0x68, 0x08, 0x05, 0x0D, 0x16}));
  // Frames too short for a whole fixed data header.
  const Bytes header(test::kSampleHeader.begin(), test::kSampleHeader.end());
  // The bound is inclusive: count 0 gives a frame with no data behind its three leading fields,
  // and the last count gives the whole header with no record after it.
  for (std::size_t count = 0; count <= header.size(); ++count) {
    seeds.Write("header-cut-" + std::to_string(count),
                WithOption(0, test::LongFrame(0x08, test::kSampleBusAddress, 0x72, std::span(header).first(count))));
  }
  return seeds.ok();
}

// Each seed is one control byte followed by the bytes that arrive on the line, so the same kind of
// frame can be cut at different places.
bool WriteFrameParserSeeds(const fs::path& root) {
  SeedFolder seeds(root, "frame_parser");
  const Bytes readout = sim::BuildReadout(sim::MeterIdentity{}, 0).frame;
  // First byte: chunk size - 1 in the low six bits, 0x40: the line goes idle.
  seeds.Write("select", Cat({{0x00}, kSelect}));
  // 0x09 means chunks of ten, which splits this 11-byte frame into ten bytes and one.
  seeds.Write("global-readout", Cat({{0x09}, kGlobalReadout}));
  // 0x3F is the largest chunk size, 64, so the five bytes arrive in one piece.
  seeds.Write("class-2-request", Cat({{0x3F}, kClassTwoRequest}));
  seeds.Write("ack", Cat({{0x00}, kAck}));
  // A control frame (no user data): application reset to FE.
  seeds.Write("control-frame", Cat({{0x01}, sim::EncodeFrame(sim::MakeLongFrame(0x53, 0xFE, 0x50, {}))}));
  seeds.Write("readout", Cat({{0x09}, readout}));
  // Chunks of five run across the frame borders: the fourth one holds the last two bytes of the
  // 17-byte select, the acknowledgement and the first two bytes of the global readout.
  seeds.Write("transaction", Cat({{0x04}, kSelect, kAck, kGlobalReadout, kAck, kClassTwoRequest, readout}));
  // The garbage opens like a long frame, but its second length byte is 68 instead of 0B. Its six
  // bytes fill exactly two chunks of three, so the real frame starts on a chunk border.
  seeds.Write("garbage-then-select", Cat({{0x02}, {0x68, 0x0B, 0x68, 0x10, 0x00, 0x55}, kSelect}));
  // 0x47 is 0x40 plus 7: chunks of eight, then an idle line while the frame is still incomplete.
  // The readout must have at least 100 bytes.
  seeds.Write("cut-readout-then-idle", Cat({{0x47}, Bytes(readout.begin(), readout.begin() + 100)}));
  // The outer header announces 0x20 = 32 bytes, but only a complete 5-byte short frame follows
  // before the line goes idle.
  seeds.Write("frame-inside-bad-frame", Cat({{0x40}, {0x68, 0x20, 0x20, 0x68}, kClassTwoRequest}));
  return seeds.ok();
}

bool WriteAddressSeeds(const fs::path& root) {
  SeedFolder seeds(root, "address_parsing");
  struct Example {
    const char* text;
    std::int16_t type;
  };
  // The driver's groups with the texts users type, accepted and refused.
  const Example examples[] = {{"PARA5", 128}, {"para05", 32}, {"Unit23", 8},  {"Time7", 256},  {"Time8", 256},
                              {"PARA5", 8},   {"PARA", 128},  {"PARAX1", 128}, {"PARA5.7", 128}, {"12345678", 0},
                              {"", 0},        {"99999999", 0}, {"100000000", 0}, {"1234 ", 0}};
  // Files are numbered by position in the table, so inserting an example in the middle renames all
  // the seeds after it.
  int i = 0;
  for (const Example& e : examples) {
    AddressInput input;
    input.dataType = e.type;
    input.text = e.text;
    seeds.Write("meter-" + std::to_string(i++), WriteAddressInput(input));
  }
  // Described tables: four parts, a group name that opens another, fixed
  // widths, hexadecimal and octal, a bare group name.
  AddressInput fourParts;
  fourParts.meterTable = false;
  FormatPlan four;
  four.type = 32;
  four.partCount = 4;
  four.nullArrays = 7;
  fourParts.groups = {{"G", 32, {four}}};
  fourParts.dataType = 32;
  fourParts.text = "G1.2.3.4";
  seeds.Write("table-four-parts", WriteAddressInput(fourParts));
  fourParts.text = "G1.2.3";
  // Same table as before, with the fourth part left out of the text.
  seeds.Write("table-four-parts-missing", WriteAddressInput(fourParts));

  AddressInput prefix;
  prefix.meterTable = false;
  FormatPlan upTo23;
  upTo23.type = 128;
  upTo23.maximum = {23, 0, 0, 0};
  // "PARA5" begins with both names, and the shorter is listed first: a match on "PA" would leave
  // "RA5", which has no number at its start.
  prefix.groups = {{"PA", 160, {upTo23}}, {"PARA", 160, {upTo23}}};
  prefix.dataType = 128;
  prefix.text = "PARA5";
  seeds.Write("table-name-prefix", WriteAddressInput(prefix));

  AddressInput fixed;
  fixed.meterTable = false;
  FormatPlan widths;
  widths.type = 256;
  widths.partCount = 2;
  widths.radix = 16;
  widths.separator = ':';
  widths.maximum = {65535, 65535, 0, 0};
  widths.width = {2, 0, 0, 0};
  FormatPlan bare;
  bare.type = 8;
  bare.partCount = 0;
  // The group's type value combines those of its two formats, 256 for widths and 8 for bare, so
  // dataType selects between them in the seeds below.
  fixed.groups = {{"Reg", 256 | 8, {widths, bare}}};
  fixed.setDeviceRule = true;
  fixed.deviceRadix = 8;
  fixed.deviceMinimum = 0;
  // An octal literal, 511 in decimal, to go with the device radix of 8.
  fixed.deviceMaximum = 0777;
  fixed.dataType = 256;
  fixed.partWidth = 2;
  fixed.partMaximum = 65535;
  fixed.text = "Reg1f:ff";
  seeds.Write("table-fixed-width-hex", WriteAddressInput(fixed));
  fixed.dataType = 8;
  fixed.text = "Reg";
  seeds.Write("table-bare-name", WriteAddressInput(fixed));
  // No group name here. Read in radix 8 the text is 5 * 64 + 6 * 8 + 7 = 375, within the maximum
  // of 511.
  fixed.text = "567";
  seeds.Write("table-number-part", WriteAddressInput(fixed));
  return seeds.ok();
}

bool WriteRegisterReadSeeds(const fs::path& root) {
  SeedFolder seeds(root, "register_read");
  constexpr std::int32_t kDevice = 12345678;
  // Builds one read with all pointers valid unless nulls says otherwise: 1 is the device, 2 the
  // address, 4 the value.
  auto call = [](std::int16_t group, std::int32_t number, std::int16_t type, std::int32_t device,
                 std::uint8_t nulls = 0) {
    ReadCall c;
    c.address.groupIndex = group;
    c.address.number = number;
    c.address.dataType = type;
    c.device = device;
    c.nullPointers = nulls;
    return c;
  };
  // A host's poll: every register once, all of them fresh.
  RegisterReadInput poll;
  // 24 set bits, one for each of the registers 0 to 23.
  poll.freshValues = 0xFFFFFF;
  poll.freshDates = 0xFF;
  poll.slotsDevice = kDevice;
  for (std::int16_t n = 0; n < 24; ++n) {
    // Registers 1 to 18 are read as floats, 0 and 19 to 23 as integers. A read takes the fresh
    // flag, so reading each register just once lets every read be a hit.
    poll.calls.push_back(call(kGroupPara, n, n >= 1 && n <= 18 ? kTypeFloat : kTypeInt32, kDevice));
    poll.calls.push_back(call(kGroupUnit, n, kTypeInt16, kDevice));
  }
  for (std::int16_t n = 0; n < 8; ++n) poll.calls.push_back(call(kGroupTime, n, kTypeText, kDevice));
  seeds.Write("poll-all-fresh", WriteRegisterReadInput(poll));
  // Leaves registers 4 to 7 and 12 to 15 fresh, and dates 0 to 3 below. Other value and date reads
  // miss, while the unit reads are still answered.
  poll.freshValues = 0x00F0F0;
  poll.freshDates = 0x0F;
  seeds.Write("poll-some-stale", WriteRegisterReadInput(poll));
  // No call asks for device -1, so even the fresh values and dates miss.
  poll.slotsDevice = -1;
  seeds.Write("poll-other-meter", WriteRegisterReadInput(poll));

  // Records that did not come from the parser, and null pointers.
  RegisterReadInput bad;
  // All flags are set so that a refused read which wrongly took one would show up when CheckRead
  // compares the slots.
  bad.freshValues = 0xFFFFFF;
  bad.freshDates = 0xFF;
  bad.slotsDevice = kDevice;
  // Order matters for the two reads of register 1: with 0 as kGroupPara, the kTypeInt16 read
  // delivers nothing but takes the flag, so the float read after it misses. The last three name
  // registers inside the groups, leaving the null pointer as the only reason to refuse them.
  bad.calls = {call(3, 0, kTypeFloat, kDevice),   call(-1, 0, kTypeFloat, kDevice), call(0, 24, kTypeFloat, kDevice),
               call(0, -1, kTypeFloat, kDevice),  call(1, 50, kTypeInt16, kDevice), call(2, 8, kTypeText, kDevice),
               call(0, 1, kTypeInt16, kDevice),   call(0, 1, kTypeFloat, kDevice),  call(0, 2, kTypeFloat, kDevice, 1),
               call(1, 2, kTypeInt16, kDevice, 4), call(2, 3, kTypeText, kDevice, 2)};
  seeds.Write("records-outside-the-groups", WriteRegisterReadInput(bad));
  return seeds.ok();
}

bool WriteLineReadSeeds(const fs::path& root) {
  SeedFolder seeds(root, "line_read");
  const Bytes sample = test::SampleReply();
  const Bytes readout = sim::BuildReadout(sim::MeterIdentity{}, 0).frame;
  // The two options together, for replies that are damaged or come from a meter other than the
  // polled one.
  const auto all = static_cast<std::uint8_t>(kRepairChecksum | kNameThePolledMeter);
  seeds.Write("sample-reply", WithOption(0, sample));
  seeds.Write("simulated-readout", WithOption(0, readout));
  seeds.Write("simulated-readout-burst", WithOption(kAnswerInOneBurst, readout));
  // Paired with the next seed: same telegram and same foreign meter number, but only the next one
  // also sets kNameThePolledMeter.
  seeds.Write("other-meter", WithOption(kRepairChecksum, test::RspUd(test::SampleRecordBytes(), 0x87654321)));
  seeds.Write("other-meter-renamed", WithOption(all, test::RspUd(test::SampleRecordBytes(), 0x87654321)));
  seeds.Write("cut-170", WithOption(all, Bytes(sample.begin(), sample.begin() + 170)));
  seeds.Write("noise-behind", WithOption(all, Cat({sample, {0x0C, 0xFD, 0x1B, 0x99, 0x99, 0x99, 0x99}})));
  seeds.Write("garbage-before", WithOption(all | kAnswerInOneBurst, Cat({{0xFF, 0xE5}, sample})));
  seeds.Write("echoing-line", WithOption(kEchoRequests, readout));
  seeds.Write("echoing-line-burst", WithOption(kEchoRequests | kAnswerInOneBurst, readout));
  // The shift binds tighter than the bitwise or, so 2 is placed at kLineErrorShift and then joined
  // with the flag.
  seeds.Write("parity-error-in-answer",
              WithOption(static_cast<std::uint8_t>(kLineErrorOnAnswer | 2 << kLineErrorShift), readout));
  seeds.Write("framing-error-in-acknowledgements",
              WithOption(static_cast<std::uint8_t>(kLineErrorOnAcknowledgements | kEchoRequests |
                                                   3 << kLineErrorShift),
                         readout));
  const auto& records = test::SampleRecords();
  // Takes every fourth record only; the file name keeps the record's own index (0, 4, 8 and so
  // on).
  for (std::size_t r = 0; r < records.size(); r += 4) {
    seeds.Write("record-" + std::to_string(r), WithOption(all, test::RspUd(records[r].bytes)));
  }
  seeds.Write("fabrication-number", WithOption(all, test::RspUd(Bytes{0x0C, 0x78, 0x78, 0x56, 0x34, 0x12})));
  return seeds.ok();
}

}  // namespace
}  // namespace kv::fuzz

// Exits with 0 when all seeds were written, 1 when a writer reported a failure and 2 on wrong
// usage, so a build step can stop on it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  using namespace kv::fuzz;
  // Every folder is written, even when one of them fails.
  int failed = 0;
  // Adding up the negated results instead of chaining them with && keeps a failed writer from
  // skipping the ones after it.
  failed += !WriteDecodeSeeds(root);
  failed += !WriteFrameParserSeeds(root);
  failed += !WriteAddressSeeds(root);
  failed += !WriteRegisterReadSeeds(root);
  failed += !WriteLineReadSeeds(root);
  return failed == 0 ? 0 : 1;
}
