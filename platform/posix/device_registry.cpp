#include "device_registry.h"

#include <algorithm>
#include <vector>

namespace kv::posix {

namespace {

std::vector<DeviceProvider*>& Providers() {
  static std::vector<DeviceProvider*> providers;
  return providers;
}

}  // namespace

void RegisterProvider(DeviceProvider* provider) { Providers().push_back(provider); }

void UnregisterProvider(DeviceProvider* provider) { std::erase(Providers(), provider); }

DeviceProvider* FindProvider(const std::string& name, const std::string& path) {
  for (DeviceProvider* p : Providers())
    if (p->Claims(name) || p->Claims(path)) return p;
  return nullptr;
}

}  // namespace kv::posix
