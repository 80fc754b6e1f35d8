// A creation that runs out of memory at any allocation fails with
// E_OUTOFMEMORY and leaves no object, port, group record or module lock
// behind. The global allocator of this test program counts allocations and
// fails the n-th one on request.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "com/module_exports.h"
#include "driver/device_driver_interface.h"

namespace {

long liveAllocations = 0;
// Allocations left before one fails; negative: none fails.
long allocationsBeforeFailure = -1;

void* Allocate(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  ++liveAllocations;
  return memory;
}

void Free(void* memory) {
  if (memory == nullptr) return;
  --liveAllocations;
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { Free(memory); }
void operator delete[](void* memory) noexcept { Free(memory); }
void operator delete(void* memory, std::size_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Free(memory); }

namespace kv {
namespace {

TEST(CreationOutOfMemory, EveryFailingAllocationLeavesNothingBehind) {
  long failedCreations = 0;
  for (long failAt = 0;; ++failAt) {
    SCOPED_TRACE(failAt);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    const long before = liveAllocations;
    void* object = reinterpret_cast<void*>(1);
    allocationsBeforeFailure = failAt;
    const HRESULT result = factory->CreateInstance(nullptr, IID_IDeviceDriver, &object);
    const bool allocationFailed = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    factory->Release();
    if (!allocationFailed) {
      // Every allocation of a creation has been failed once; this one ran through.
      ASSERT_EQ(result, S_OK);
      static_cast<IDeviceDriver*>(object)->Release();
      EXPECT_EQ(liveAllocations, before);
      EXPECT_EQ(DllCanUnloadNow(), S_OK);
      break;
    }
    ++failedCreations;
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(liveAllocations, before) << "allocations left behind";
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a module lock left behind";
  }
  // The object, its port and its group records each take storage.
  EXPECT_GE(failedCreations, 3);
}

}  // namespace
}  // namespace kv
