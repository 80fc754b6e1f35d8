// The layer's handle table. Handles are small nonzero integers below 65536,
// handed out in rising order (wrapping) so that a stale handle rarely names a
// new object.
//
// The table, and the objects in it, are used with the layer lock held
// (layer_lock.h); the single-threaded test doubles are the one exception.
#pragma once

#include <cstddef>
#include <memory>

#include "win32_api.h"

namespace kv::posix {

// An object a handle names. The table owns it and callers reach it through
// the handle, so it is never copied or moved: a copy would be a second
// device or event that no handle names.
class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;
};

// A Win32 event: manual-reset or auto-reset, no name. Its state is read and
// changed with the layer lock held.
class EventObject final : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  void Set() { signalled_ = true; }
  void Reset() { signalled_ = false; }
  bool signalled() const { return signalled_; }
  // A wait that saw the event signalled consumes it when it is auto-reset.
  void Consume() {
    if (!manualReset_) signalled_ = false;
  }

 private:
  bool manualReset_;
  bool signalled_;
};

inline constexpr unsigned kHandleLimit = 65536;

// Stores `object` and returns its handle, or nullptr with ERROR_TOO_MANY_OPEN_FILES
// in `error` when every handle value is taken.
HANDLE AddObject(std::unique_ptr<KernelObject> object, DWORD& error);
KernelObject* LookupObject(HANDLE handle);
std::unique_ptr<KernelObject> RemoveObject(HANDLE handle);
// The handle of `object`, or nullptr.
HANDLE FindHandle(const KernelObject* object);
// How many handles name an object. For tests and measurements: it takes the
// layer lock itself, so the layer never calls it.
std::size_t HandleCount();

template <typename T>
T* Lookup(HANDLE handle) {
  return dynamic_cast<T*>(LookupObject(handle));
}

inline unsigned HandleValue(HANDLE handle) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace kv::posix
