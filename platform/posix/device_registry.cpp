/*
 * Keeps one process-wide list of provider pointers, which it does not own, and lets the first
 * registered one that claims the name or the path open the device. The mutex is not recursive, so
 * Claims and Open must not register or unregister a provider.
 */
#include "device_registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kv::posix {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<DeviceProvider*> providers;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterProvider(DeviceProvider* provider) {
  Registry& r = TheRegistry();
  const std::lock_guard lock(r.mutex);
  r.providers.push_back(provider);
}

void UnregisterProvider(DeviceProvider* provider) {
  Registry& r = TheRegistry();
  const std::lock_guard lock(r.mutex);
  // Removes every entry for `provider`, even if it was registered twice.
  std::erase(r.providers, provider);
}

bool OpenThroughProvider(const std::string& name, const std::string& path,
                         std::unique_ptr<CommDevice>& device, DWORD& error) {
  Registry& r = TheRegistry();
  // Held while the provider opens, so that it is not unregistered meanwhile.
  const std::lock_guard lock(r.mutex);
  for (DeviceProvider* p : r.providers) {
    if (p->Claims(name) || p->Claims(path)) {
      device = p->Open(error);
      // True means claimed, not opened: a failed Open ends the search too.
      return true;
    }
  }
  return false;
}

}  // namespace kv::posix
