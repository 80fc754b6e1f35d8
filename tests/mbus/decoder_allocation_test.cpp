// Decoding runs on the host's polling path: it must not touch the heap. The
// test binary's operator new counts the allocations made around one decode.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "mbus/response_decoder.h"
#include "mbus/sample_telegrams.h"

namespace {
long g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace kv {
namespace {

TEST(DecodeTelegram, AllocatesNothing) {
  const std::vector<std::uint8_t> reply = test::SampleReply();
  MeterSlots slots = InitialMeterSlots();
  const long before = g_allocations;
  const int result = DecodeTelegram(reply, slots);
  const long during = g_allocations - before;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(during, 0);
  EXPECT_GT(g_allocations, 0) << "the counting operator new is not in use";
}

}  // namespace
}  // namespace kv
