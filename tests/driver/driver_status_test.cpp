/*
 * Checks the fixed message table and the holder of the current status code. StatusMessage maps
 * codes 0 to 9 to GBK strings and gives null for 10. DriverStatus starts at 0, takes codes 0 to 8
 * through SetCode, and returns the current text from GetText, whose argument decides whether the
 * code is then reset.
 */
#include "driver/driver_status.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/gbk.h"

namespace kv {
namespace {

struct MessageCase {
  std::int32_t code;
  const char* utf8;
  std::size_t gbkBytes;
};

// A Chinese character takes two bytes in GBK and the ASCII exclamation mark one, so code 1 with
// seven characters has 7 * 2 + 1 = 15 bytes.
const MessageCase kMessageCases[] = {
    {0, "OK", 2},
    {1, "初始化设备错误!", 15},
    {2, "错误的设备地址!", 15},
    {3, "不支持该寄存器!", 15},
    {4, "错误的数据类型!", 15},
    {5, "读设备错误!", 11},
    {6, "写设备错误!", 11},
    {7, "设备超时不响应!", 15},
    {8, "未知错误!", 9},
    {9, "用自定义错误", 12},
};

TEST(DriverStatus, MessagesAreTheGbkBytesOfTheirTexts) {
  for (const auto& c : kMessageCases) {
    SCOPED_TRACE(c.code);
    const std::string expected = test::Utf8ToGbk(c.utf8);
    // Checking the length first catches a faulty conversion before its result is used as the
    // expected text.
    ASSERT_EQ(expected.size(), c.gbkBytes);
    EXPECT_EQ(std::string(StatusMessage(c.code)), expected);
  }
  // The exclamation mark is the one-byte ASCII one, not a full-width mark.
  const char* readFailed = StatusMessage(kStatusReadFailed);
  ASSERT_EQ(std::strlen(readFailed), 11u);
  EXPECT_EQ(readFailed[10], '!');
  EXPECT_EQ(StatusMessage(10), nullptr);
}

TEST(DriverStatus, StartsAtOkAndFetchingResetsTheCode) {
  DriverStatus status;
  EXPECT_STREQ(status.GetText(0), "OK");
  ASSERT_EQ(status.SetCode(kStatusBadDeviceAddress), 1);
  // Without reset the code stays; with reset the text is still that of the
  // code that was current.
  EXPECT_EQ(status.GetText(0), StatusMessage(2));
  EXPECT_EQ(status.code(), 2);
  EXPECT_EQ(status.GetText(1), StatusMessage(2));
  EXPECT_EQ(status.code(), 0);
  EXPECT_STREQ(status.GetText(1), "OK");
}

TEST(DriverStatus, SetCodeRefusesTheCustomCodeAndCodesOutsideTheTable) {
  DriverStatus status;
  // Starting from a non-zero code makes a refusal that wrongly reset the status to 0 visible.
  ASSERT_EQ(status.SetCode(kStatusReadFailed), 1);
  for (std::int32_t refused : {9, 10, -1, 1000}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(status.SetCode(refused), 0);
    EXPECT_EQ(status.code(), kStatusReadFailed);
    EXPECT_EQ(status.GetText(0), StatusMessage(kStatusReadFailed));
  }
  for (std::int32_t accepted = 0; accepted <= 8; ++accepted) {
    EXPECT_EQ(status.SetCode(accepted), 1);
    EXPECT_EQ(status.code(), accepted);
  }
}

}  // namespace
}  // namespace kv
