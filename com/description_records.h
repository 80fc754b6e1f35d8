// The two records through which the host learns what this library offers
// before it creates any object. The host allocates them and reads them by
// offset, so layout and size are fixed by it (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

inline constexpr std::size_t kModuleNameSize = 128;
inline constexpr std::size_t kDeviceNameSize = 128;
inline constexpr std::size_t kClassIdTextSize = 40;

struct ModuleInfo {
  std::int32_t leading;             // always 1
  char moduleName[kModuleNameSize];
  std::int32_t deviceCount;         // GetDeviceInfo accepts 0 .. deviceCount-1
  std::uint8_t reserved[8];         // zero
};

struct DeviceInfo {
  char deviceName[kDeviceNameSize];
  char classIdText[kClassIdTextSize];  // 36 characters, no braces
  std::int32_t fixedValues[4];         // the same four numbers for every entry
  std::uint8_t reserved[8];            // zero
};

static_assert(offsetof(ModuleInfo, moduleName) == 4);
static_assert(offsetof(ModuleInfo, deviceCount) == 132);
static_assert(offsetof(ModuleInfo, reserved) == 136);
static_assert(sizeof(ModuleInfo) == 144);

static_assert(offsetof(DeviceInfo, classIdText) == 128);
static_assert(offsetof(DeviceInfo, fixedValues) == 168);
static_assert(offsetof(DeviceInfo, reserved) == 184);
static_assert(sizeof(DeviceInfo) == 192);

}  // namespace kv
