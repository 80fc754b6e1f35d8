/*
 * Uses the handle value as an index into a vector of owned objects. AddObject searches for a free
 * slot from where the last search ended, and RemoveObject empties a slot and hands the ownership
 * to its caller. A pointer from LookupObject is borrowed and lasts only as long as the object
 * does.
 */
#include "handle_table.h"

#include <algorithm>
#include <vector>

#include "layer_lock.h"

namespace kv::posix {

namespace {

struct Table {
  // Slot 0 exists from the start but stays empty, because handle 0 is the null handle.
  std::vector<std::unique_ptr<KernelObject>> slots = std::vector<std::unique_ptr<KernelObject>>(1);
  unsigned next = 1;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

HANDLE AddObject(std::unique_ptr<KernelObject> object, DWORD& error) {
  Table& t = TheTable();
  // Tries each value from 1 to 65535 at most once. If all are taken, `object` is destroyed with
  // the parameter.
  for (unsigned tried = 1; tried < kHandleLimit; ++tried) {
    const unsigned value = t.next;
    t.next = t.next + 1 < kHandleLimit ? t.next + 1 : 1;
    // Growing moves the owning pointers but not the objects, so borrowed pointers stay valid.
    if (value >= t.slots.size()) t.slots.resize(value + 1);
    if (t.slots[value] == nullptr) {
      t.slots[value] = std::move(object);
      error = ERROR_SUCCESS;
      return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
    }
  }
  error = ERROR_TOO_MANY_OPEN_FILES;
  return nullptr;
}

KernelObject* LookupObject(HANDLE handle) {
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
  Table& t = TheTable();
  if (value == 0 || value >= t.slots.size()) return nullptr;
  return t.slots[value].get();
}

std::unique_ptr<KernelObject> RemoveObject(HANDLE handle) {
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
  Table& t = TheTable();
  if (value == 0 || value >= t.slots.size()) return nullptr;
  // The move leaves the slot null, which frees the value for a later AddObject.
  return std::move(t.slots[value]);
}

HANDLE FindHandle(const KernelObject* object) {
  Table& t = TheTable();
  for (std::size_t value = 1; value < t.slots.size(); ++value)
    if (t.slots[value].get() == object) return reinterpret_cast<HANDLE>(value);
  return nullptr;
}

std::size_t HandleCount() {
  const LayerLock lock = LockLayer();
  const Table& t = TheTable();
  return static_cast<std::size_t>(std::count_if(t.slots.begin(), t.slots.end(),
                                                [](const auto& slot) { return slot != nullptr; }));
}

}  // namespace kv::posix
