// GetModuleInfo and GetDeviceInfo: plain exports that describe the module and
// its device entries from a fixed table. They keep no state and need no object.
#include <cstring>
#include <iterator>

#include "com/module_exports.h"

namespace {

struct DeviceEntry {
  const char* name;
  const char* classIdText;
};

constexpr char kModuleName[] = "Morvek";

constexpr DeviceEntry kDevices[] = {
    {"5273", "5E0A31C7-2D84-4B19-9F06-3A7C0E52D914"},
    {"LORK", "A7D2096B-4C3E-4E8A-B511-60F8C27E1D03"},
    {"Skelmar", "3F6C8E20-97B1-4A5D-8C74-E1095B2A6F88"},
};
// What the host's device records carry in every entry.
constexpr std::int32_t kDeviceFixedValues[4] = {-1, 0x40, 0xFF33, 0x8412};

constexpr std::int32_t kDeviceCount = static_cast<std::int32_t>(std::size(kDevices));

}  // namespace

extern "C" std::int32_t STDAPICALLTYPE GetModuleInfo(kv::ModuleInfo* record, std::int32_t size) {
  // The size check comes first: a wrong size means the host's record is not
  // ours, and nothing of it may be written.
  if (record == nullptr || size != static_cast<std::int32_t>(sizeof(kv::ModuleInfo))) return 0;
  std::memset(record, 0, sizeof *record);
  record->leading = 1;
  std::memcpy(record->moduleName, kModuleName, sizeof kModuleName);
  record->deviceCount = kDeviceCount;
  return 1;
}

extern "C" std::int32_t STDAPICALLTYPE GetDeviceInfo(std::int32_t index, kv::DeviceInfo* record,
                                                     std::int32_t size) {
  if (record == nullptr || size != static_cast<std::int32_t>(sizeof(kv::DeviceInfo))) return 0;
  // An unknown index is refused only after the record is cleared: the host
  // then finds an empty record rather than stale bytes.
  std::memset(record, 0, sizeof *record);
  if (index < 0 || index >= kDeviceCount) return 0;
  const DeviceEntry& entry = kDevices[index];
  std::memcpy(record->deviceName, entry.name, std::strlen(entry.name) + 1);
  std::memcpy(record->classIdText, entry.classIdText, std::strlen(entry.classIdText) + 1);
  std::memcpy(record->fixedValues, kDeviceFixedValues, sizeof kDeviceFixedValues);
  return 1;
}
