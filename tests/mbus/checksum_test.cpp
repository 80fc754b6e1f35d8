#include "mbus/checksum.h"

#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace kv {
namespace {

std::uint8_t ByteSum(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Sums of every length up to past two folds of the word-wise sum, of random
// bytes and of all-0xFF bytes (the largest lane sums), each in a block of
// exactly its size.
TEST(Checksum8, IsTheByteSumModulo256) {
  std::uint32_t state = 99;
  for (const bool allOnes : {false, true}) {
    for (std::size_t size = 0; size <= 1100; ++size) {
      std::vector<std::uint8_t> bytes(size);
      for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = allOnes ? 0xFF : static_cast<std::uint8_t>(state >> 16);
      }
      const auto block = std::make_unique<std::uint8_t[]>(size);
      std::copy(bytes.begin(), bytes.end(), block.get());
      ASSERT_EQ(Checksum8({block.get(), size}), ByteSum(bytes)) << size << " bytes";
    }
  }
}

TEST(Checksum8, OfTheGlobalReadoutRequest) {
  const std::uint8_t request[] = {0x43, 0xFE, 0x51, 0x7F, 0x7E};
  EXPECT_EQ(Checksum8(request), 0x8F);
  EXPECT_EQ(Checksum8({}), 0);
}

}  // namespace
}  // namespace kv
