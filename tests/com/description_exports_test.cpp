/*
 * Holds the two description exports to an exact byte layout, so a moved field or a changed
 * constant fails here. The byte tests pass a buffer pre-filled with a marker, compare the record
 * part with a RecordImage built by hand, and check that the rest still holds the marker. A wrong
 * size or a null pointer must return 0 and write nothing, while an unknown device index with the
 * right size returns 0 and clears the record. The last test joins both exports through the
 * announced device count.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/module_exports.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an expected record: zero everywhere, texts and numbers at offsets.
class RecordImage {
 public:
  explicit RecordImage(std::size_t size) : bytes_(size, 0) {}
  // Copies no terminator, because the zero fill already supplies it. The caller keeps offset plus
  // length within the record: the 36 characters of a class identifier at 128 end at 164, which
  // leaves four zero bytes before the number at 168.
  RecordImage& Text(std::size_t offset, const std::string& text) {
    std::memcpy(bytes_.data() + offset, text.data(), text.size());
    return *this;
  }
  // Stores the low byte first whatever the machine's own order. Going through the unsigned type
  // gives negative values their two's complement bytes: -1 becomes four times FF, and 0x8412
  // becomes 12 84 00 00.
  RecordImage& Int32(std::size_t offset, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes_[offset + b] = static_cast<std::uint8_t>(v >> (8 * b));
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Must differ from zero, or a cleared byte could not be told from one that was not written.
constexpr std::uint8_t kFill = 0xA5;

// A buffer larger than any record, pre-filled, so that writes past the record
// or writes where none are allowed show up.
struct GuardedBuffer {
  Bytes bytes = Bytes(256, kFill);
  std::uint8_t* data() { return bytes.data(); }
  Bytes Head(std::size_t n) const { return Bytes(bytes.begin(), bytes.begin() + n); }
  bool UntouchedFrom(std::size_t offset) const {
    for (std::size_t i = offset; i < bytes.size(); ++i) {
      if (bytes[i] != kFill) return false;
    }
    return true;
  }
};

TEST(ModuleInfo, FilledByteForByte) {
  GuardedBuffer buffer;
  ASSERT_EQ(GetModuleInfo(reinterpret_cast<ModuleInfo*>(buffer.data()), 144), 1);
  const Bytes expected = RecordImage(144).Int32(0, 1).Text(4, "Morvek").Int32(132, 3).bytes();
  EXPECT_EQ(buffer.Head(144), expected);
  EXPECT_TRUE(buffer.UntouchedFrom(144));
}

// 143 and 145 lie one byte either side of the accepted size, and 192 is the size of the other
// record, so neither "at least" nor "at most" would pass as a size check.
TEST(ModuleInfo, WrongSizeOrNullIsRefusedWithoutWriting) {
  for (const std::int32_t size : {0, -144, 143, 145, 192}) {
    SCOPED_TRACE(size);
    GuardedBuffer buffer;
    EXPECT_EQ(GetModuleInfo(reinterpret_cast<ModuleInfo*>(buffer.data()), size), 0);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
  }
  EXPECT_EQ(GetModuleInfo(nullptr, 144), 0);
}

struct DeviceCase {
  std::int32_t index;
  const char* name;
  const char* classIdText;
};

class DeviceInfoEntries : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceInfoEntries, FilledByteForByte) {
  const DeviceCase& c = GetParam();
  GuardedBuffer buffer;
  ASSERT_EQ(GetDeviceInfo(c.index, reinterpret_cast<DeviceInfo*>(buffer.data()), 192), 1);
  const Bytes expected = RecordImage(192)
                             .Text(0, c.name)
                             .Text(128, c.classIdText)
                             .Int32(168, -1)
                             .Int32(172, 0x40)
                             .Int32(176, 0xFF33)
                             .Int32(180, 0x8412)
                             .bytes();
  EXPECT_EQ(buffer.Head(192), expected);
  EXPECT_TRUE(buffer.UntouchedFrom(192));
}

// The device name becomes part of the test's name, so a new entry needs a name that is unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    DeviceTable, DeviceInfoEntries,
    ::testing::Values(DeviceCase{0, "5273", "5E0A31C7-2D84-4B19-9F06-3A7C0E52D914"},
                      DeviceCase{1, "LORK", "A7D2096B-4C3E-4E8A-B511-60F8C27E1D03"},
                      DeviceCase{2, "Skelmar", "3F6C8E20-97B1-4A5D-8C74-E1095B2A6F88"}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// Index 3 is the first one past the table of three.
TEST(DeviceInfo, UnknownIndexClearsTheRecordAndFails) {
  for (const std::int32_t index : {3, -1, 100, INT32_MIN}) {
    SCOPED_TRACE(index);
    GuardedBuffer buffer;
    EXPECT_EQ(GetDeviceInfo(index, reinterpret_cast<DeviceInfo*>(buffer.data()), 192), 0);
    EXPECT_EQ(buffer.Head(192), Bytes(192, 0));
    EXPECT_TRUE(buffer.UntouchedFrom(192));
  }
}

// The size is judged before the index: 3 and -1 would clear the record at size 192, but with a
// wrong size they must not write even that.
TEST(DeviceInfo, WrongSizeOrNullIsRefusedWithoutWriting) {
  for (const std::int32_t index : {0, 2, 3, -1}) {
    for (const std::int32_t size : {0, 144, 191, 193}) {
      SCOPED_TRACE(::testing::Message() << "index " << index << " size " << size);
      GuardedBuffer buffer;
      EXPECT_EQ(GetDeviceInfo(index, reinterpret_cast<DeviceInfo*>(buffer.data()), size), 0);
      EXPECT_TRUE(buffer.UntouchedFrom(0));
    }
  }
  EXPECT_EQ(GetDeviceInfo(0, nullptr, 192), 0);
}

// Passing sizeof here also ties the declared structures to the sizes the exports accept, 144 and
// 192.
TEST(DeviceInfo, AcceptsExactlyTheIndexesTheModuleAnnounces) {
  ModuleInfo module{};
  ASSERT_EQ(GetModuleInfo(&module, sizeof module), 1);
  DeviceInfo device{};
  for (std::int32_t index = 0; index < module.deviceCount; ++index) {
    EXPECT_EQ(GetDeviceInfo(index, &device, sizeof device), 1) << index;
  }
  EXPECT_EQ(GetDeviceInfo(module.deviceCount, &device, sizeof device), 0);
}

}  // namespace
}  // namespace kv
