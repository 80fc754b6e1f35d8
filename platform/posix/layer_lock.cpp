/*
 * Hands out ownership of one process-wide mutex, created on first use.
 */
#include "layer_lock.h"

namespace kv::posix {

LayerLock LockLayer() {
  static std::mutex mutex;
  return LayerLock(mutex);
}

}  // namespace kv::posix
