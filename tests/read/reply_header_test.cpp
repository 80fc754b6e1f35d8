// The fixed data header of an RSP_UD as `read` shows it: identification
// number, manufacturer letters, version, medium, access number and status.
#include "tools/cli/reply_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/sample_telegrams.h"
#include "tools/cli/json_text.h"

namespace kv::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReplyHeader, IsReadFromAnIntactFrameWithTheFixedDataHeader) {
  const Bytes reply = test::RspUd(Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6}, 0x87654321);
  const std::optional<ReplyHeader> header = ReadReplyHeader(reply);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->identification, 0x87654321u);
  EXPECT_EQ(ManufacturerText(header->manufacturer), "KVD");
  EXPECT_EQ(header->version, 1);
  EXPECT_EQ(header->medium, 0x04);
  EXPECT_EQ(header->accessNumber, 0x2A);
  EXPECT_EQ(header->status, 0);
  EXPECT_EQ(ReplyHeaderText(*header),
            "identification 87654321, manufacturer KVD, version 1, medium heat (outlet), access "
            "number 42, "
            "status 00 (no error)");
  EXPECT_EQ(
      JsonText(ReplyHeaderJson(*header)),
      "{\"identification\":\"87654321\",\"manufacturer\":\"KVD\",\"version\":1,\"medium\":\"heat "
      "(outlet)\",\"mediumCode\":4,\"accessNumber\":42,\"status\":0,\"statusText\":\"no error\"}");
}

TEST(ReplyHeader, IsNotReadFromADamagedFrameOrOneWithoutIt) {
  Bytes damaged = test::RspUd(Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6});
  damaged[10] ^= 0x01;
  EXPECT_FALSE(ReadReplyHeader(damaged));
  EXPECT_FALSE(
      ReadReplyHeader(test::LongFrame(0x08, 0x05, 0x78, Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6})));
  EXPECT_FALSE(ReadReplyHeader(test::LongFrame(0x08, 0x05, 0x72, Bytes{0x78, 0x56, 0x34})));
  EXPECT_FALSE(ReadReplyHeader(Bytes{0xE5}));
}

TEST(ReplyHeader, ManufacturerIsThreeLettersOfFiveBitsEach) {
  const struct {
    std::uint16_t code;
    const char* text;
  } cases[] = {
      {0x2EC4, "KVD"},  // (11 << 10) | (22 << 5) | 4
      {0x0421, "AAA"},    {0x6B5A, "ZZZ"}, {0x2324, "HYD"}, {0x0000, "0x0000"},  // no letter 0
      {0x6B5B, "0x6B5B"},                                                        // 27 is no letter
      {0xAEC4, "0xAEC4"},  // the sixteenth bit set
  };
  for (const auto& c : cases) EXPECT_EQ(ManufacturerText(c.code), c.text) << std::hex << c.code;
}

TEST(ReplyHeader, MediumAndStatusInWords) {
  EXPECT_EQ(MediumText(0x04), "heat (outlet)");
  EXPECT_EQ(MediumText(0x0C), "heat (inlet)");
  EXPECT_EQ(MediumText(0x07), "water");
  EXPECT_EQ(MediumText(0x16), "cold water");
  EXPECT_EQ(MediumText(0x3F), "device type 0x3F");
  EXPECT_EQ(StatusText(0x00), "no error");
  EXPECT_EQ(StatusText(0x01), "application busy");
  EXPECT_EQ(StatusText(0x02), "application error");
  EXPECT_EQ(StatusText(0x03), "abnormal condition");
  EXPECT_EQ(StatusText(0x04), "power low");
  EXPECT_EQ(StatusText(0x18), "permanent error, temporary error");
  EXPECT_EQ(StatusText(0x25), "application busy, power low, manufacturer bits 0x20");
}

}  // namespace
}  // namespace kv::cli
