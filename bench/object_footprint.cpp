// What objects cost a host that keeps many: heap per CMBus with 1000 alive
// and no port open, and descriptors and handles with 64 objects each on a
// port of its own (pseudo-terminals), before, while and after they live.
// A measurement, not a benchmark: it prints the figures, and fails only when
// something is left over once every object is released.
#include <malloc.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "com/class_ids.h"
#include "com/mbus_object.h"
#include "com/module_exports.h"
#include "driver/device_driver_interface.h"
#include "handle_table.h"
#include "serial/com_port.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kPorts = 64;

kv::IDeviceDriver* Create() {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(kv::CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK)
    return nullptr;
  void* driver = nullptr;
  factory->CreateInstance(nullptr, kv::IID_IDeviceDriver, &driver);
  factory->Release();
  return static_cast<kv::IDeviceDriver*>(driver);
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Heap bytes in use per object with kObjects alive, no port open.
bool MeasureMemory() {
  // One object first, so that what the first creation sets up once is not
  // counted against every object.
  if (kv::IDeviceDriver* first = Create()) first->Release();
  std::vector<kv::IDeviceDriver*> objects;
  objects.reserve(kObjects);
  const std::size_t before = HeapInUse();
  const std::uint64_t allocationsBefore = kv::bench::AllocationCount();
  for (int i = 0; i < kObjects; ++i) objects.push_back(Create());
  const std::size_t alive = HeapInUse();
  const std::uint64_t allocations = kv::bench::AllocationCount() - allocationsBefore;
  for (kv::IDeviceDriver* object : objects) object->Release();
  const std::size_t after = HeapInUse();
  std::printf("CMBus objects alive            %d, no port open\n", kObjects);
  std::printf("  heap in use per object       %zu bytes (malloc's own headers included)\n",
              (alive - before) / kObjects);
  std::printf("  heap blocks per object       %.1f\n", static_cast<double>(allocations) / kObjects);
  std::printf("  sizeof(CMBus)                %zu bytes, of which\n", sizeof(kv::CMBus));
  std::printf("    value slots (MeterSlots)   %zu bytes\n", sizeof(kv::MeterSlots));
  std::printf("    register group table       %zu bytes, and on the heap its groups\n",
              sizeof(kv::RegisterGroupTable));
  std::printf("  sizeof(CComPort)             %zu bytes, on the heap\n", sizeof(kv::CComPort));
  // Blocks freed into malloc's per-thread cache (tcache) still count as in
  // use; with GLIBC_TUNABLES=glibc.malloc.tcache_count=0 this reads +0.
  std::printf("  heap in use after release    %+td bytes against before\n",
              static_cast<std::ptrdiff_t>(after) - static_cast<std::ptrdiff_t>(before));
  return DllCanUnloadNow() == S_OK;
}

// Descriptors and handles with kPorts objects, each on a pseudo-terminal of
// its own mapped to COM1..COM64.
bool MeasurePorts() {
  std::vector<int> masters;
  for (int n = 1; n <= kPorts; ++n) {
    char name[256] = {};
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    close(slave);
    masters.push_back(master);
    setenv(("KESTROVALDE_COM" + std::to_string(n)).c_str(), name, 1);
  }
  const std::size_t descriptorsBefore = OpenDescriptors();
  const std::size_t handlesBefore = kv::posix::HandleCount();
  std::vector<kv::IDeviceDriver*> objects;
  std::vector<kv::PortConfig> configs(kPorts);
  bool opened = true;
  for (int n = 1; n <= kPorts; ++n) {
    kv::PortConfig& config = configs[static_cast<std::size_t>(n - 1)];
    config.comIndex = static_cast<std::int16_t>(n - 1);
    config.baudIndex = 12;  // 115200
    config.dataBits8 = 1;
    config.parityIndex = 2;  // none
    config.timeout = 100;
    kv::DeviceSetup setup{};
    setup.portConfig = &config;
    kv::IDeviceDriver* object = Create();
    opened = opened && object != nullptr && object->OpenDevice(&setup) == 1;
    objects.push_back(object);
  }
  const std::size_t descriptorsOpen = OpenDescriptors();
  const std::size_t handlesOpen = kv::posix::HandleCount();
  for (kv::IDeviceDriver* object : objects)
    if (object != nullptr) object->Release();
  const std::size_t descriptorsAfter = OpenDescriptors();
  const std::size_t handlesAfter = kv::posix::HandleCount();
  for (int master : masters) close(master);

  std::printf("CMBus objects on ports of their own  %d%s\n", kPorts,
              opened ? "" : " (some port did not open)");
  std::printf("                     before   open   after release\n");
  std::printf("  descriptors        %6zu %6zu %6zu\n", descriptorsBefore, descriptorsOpen,
              descriptorsAfter);
  std::printf("  handles            %6zu %6zu %6zu\n", handlesBefore, handlesOpen, handlesAfter);
  std::printf("  per open port      %zu descriptor(s), %zu handles\n",
              (descriptorsOpen - descriptorsBefore) / kPorts,
              (handlesOpen - handlesBefore) / kPorts);
  return opened && descriptorsAfter == descriptorsBefore && handlesAfter == handlesBefore &&
         DllCanUnloadNow() == S_OK;
}

}  // namespace

int main() {
  const bool memory = MeasureMemory();
  std::printf("\n");
  const bool ports = MeasurePorts();
  if (!memory || !ports) {
    std::fprintf(stderr, "something was left over, or a port did not open\n");
    return 1;
  }
  return 0;
}
