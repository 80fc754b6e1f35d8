// Invariant checks of the fuzz targets. A broken invariant prints what broke
// and aborts, which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kv::fuzz {

[[noreturn]] inline void InvariantBroken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace kv::fuzz

#define KV_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::kv::fuzz::InvariantBroken(#condition, __FILE__, __LINE__))
