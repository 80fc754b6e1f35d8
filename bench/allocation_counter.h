// Heap allocations made by this process, counted by the replacement of the
// global operator new in allocation_counter.cpp. A benchmark reads the count
// before and after its timed loop to report allocations per call.
#pragma once

#include <cstdint>

namespace kv::bench {

// Calls of the global operator new (every form: plain, array, nothrow,
// aligned) since the program started.
std::uint64_t AllocationCount();

}  // namespace kv::bench
