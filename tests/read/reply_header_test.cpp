// The fixed data header of an RSP_UD as `read` shows it: identification
// number, manufacturer letters, version, medium, access number and status.
#include "tools/records/reply_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/sample_telegrams.h"
#include "tools/cli/common/json_text.h"

namespace kv::records {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReplyHeader, IsReadFromAnIntactFrameWithTheFixedDataHeader) {
  // The identification goes in as packed BCD: the hex digits of 0x87654321 are the decimal digits
  // shown, so the text and the JSON print it in hex.
  const Bytes reply = test::RspUd(Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6}, 0x87654321);
  const std::optional<ReplyHeader> header = ReadReplyHeader(reply);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->identification, 0x87654321u);
  // Three letters of five bits each, A being 1: 0x2EC4 splits into 11, 22 and 4, which are K, V
  // and D.
  EXPECT_EQ(header->manufacturer, 0x2EC4);  // KVD
  EXPECT_EQ(header->version, 1);
  EXPECT_EQ(header->medium, 0x04);
  EXPECT_EQ(header->accessNumber, 0x2A);
  EXPECT_EQ(header->status, 0);
  EXPECT_EQ(ReplyHeaderText(*header),
            "identification 87654321, manufacturer KVD, version 1, medium heat (outlet), access "
            "number 42, "
            "status 00 (no error)");
  EXPECT_EQ(
      cli::JsonText(ReplyHeaderJson(*header)),
      "{\"identification\":\"87654321\",\"manufacturer\":\"KVD\",\"version\":1,\"medium\":\"heat "
      "(outlet)\",\"mediumCode\":4,\"accessNumber\":42,\"status\":0,\"statusText\":\"no error\"}");
}

TEST(ReplyHeader, IsNotReadFromADamagedFrameOrOneWithoutIt) {
  Bytes damaged = test::RspUd(Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6});
  // Byte 10 is the top byte of the identification, behind four head bytes, C, A, CI and three
  // lower bytes. Flipping a bit there leaves the checksum unmatched.
  damaged[10] ^= 0x01;
  EXPECT_FALSE(ReadReplyHeader(damaged));
  EXPECT_FALSE(
      ReadReplyHeader(test::LongFrame(0x08, 0x05, 0x78, Bytes{0x0E, 0x04, 1, 2, 3, 4, 5, 6})));
  // CI 72 announces the fixed data header, but three bytes cannot hold its twelve.
  EXPECT_FALSE(ReadReplyHeader(test::LongFrame(0x08, 0x05, 0x72, Bytes{0x78, 0x56, 0x34})));
  EXPECT_FALSE(ReadReplyHeader(Bytes{0xE5}));
}

TEST(ReplyHeader, StatusInWords) {
  EXPECT_EQ(StatusText(0x00), "no error");
  EXPECT_EQ(StatusText(0x01), "application busy");
  EXPECT_EQ(StatusText(0x02), "application error");
  EXPECT_EQ(StatusText(0x03), "abnormal condition");
  EXPECT_EQ(StatusText(0x04), "power low");
  EXPECT_EQ(StatusText(0x18), "permanent error, temporary error");
  // The low two bits are one value from 0 to 3, not two flags, which is why 0x03 has its own text.
  // Here 0x25 is 0x20 + 0x04 + 0x01.
  EXPECT_EQ(StatusText(0x25), "application busy, power low, manufacturer bits 0x20");
}

}  // namespace
}  // namespace kv::records
