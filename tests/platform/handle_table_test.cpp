// The layer's handle table: small nonzero handles that fit a port token, each
// naming exactly one object, which the table owns and nobody copies.
#include "handle_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace kv::posix {
namespace {

// A copy of a device or event would be an object no handle names, with state
// (queues, pending operations, signal) split from the original.
static_assert(!std::is_copy_constructible_v<KernelObject>);
static_assert(!std::is_copy_assignable_v<KernelObject>);
static_assert(!std::is_move_constructible_v<EventObject>);
static_assert(!std::is_move_assignable_v<EventObject>);

HANDLE AddEvent() {
  DWORD error = ERROR_GEN_FAILURE;
  HANDLE handle = AddObject(std::make_unique<EventObject>(false, false), error);
  EXPECT_EQ(ERROR_SUCCESS, error);
  return handle;
}

TEST(HandleTable, HandsOutSmallNonzeroHandlesThatEachNameTheirObject) {
  HANDLE first = AddEvent();
  HANDLE second = AddEvent();
  for (HANDLE h : {first, second}) {
    ASSERT_NE(nullptr, h);
    EXPECT_LT(HandleValue(h), kHandleLimit);
  }
  EXPECT_NE(first, second);
  KernelObject* object = LookupObject(second);
  ASSERT_NE(nullptr, object);
  EXPECT_NE(object, LookupObject(first));
  EXPECT_EQ(second, FindHandle(object));
  RemoveObject(first);
  RemoveObject(second);
}

TEST(HandleTable, ARemovedHandleNamesNothingAndIsNotHandedOutAgainAtOnce) {
  HANDLE removed = AddEvent();
  std::unique_ptr<KernelObject> owned = RemoveObject(removed);
  EXPECT_NE(nullptr, owned);
  EXPECT_EQ(nullptr, LookupObject(removed));
  EXPECT_EQ(nullptr, RemoveObject(removed));
  EXPECT_EQ(nullptr, FindHandle(owned.get()));
  HANDLE next = AddEvent();
  EXPECT_NE(removed, next);
  RemoveObject(next);
}

}  // namespace
}  // namespace kv::posix
