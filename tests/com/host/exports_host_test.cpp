// The DLL's exports as the host finds them by name, and the two description
// records read through the standard-call entry points.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "com/description_records.h"
#include "tests/com/host/host_support.h"

namespace kv::host {
namespace {

using ModuleInfoFunction = std::int32_t(WINAPI*)(ModuleInfo*, std::int32_t);
using DeviceInfoFunction = std::int32_t(WINAPI*)(std::int32_t, DeviceInfo*, std::int32_t);

class HostExports : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadModule();
    ASSERT_NE(module_, nullptr) << "LoadLibraryA(" << ModulePath() << ")";
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Returns null for a name that is not exported; the match is exact and case-sensitive. The
  // result is valid only while module_ stays loaded.
  void* Find(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

  HMODULE module_ = nullptr;
};

// The number after @ counts the argument bytes of a 32-bit standard call: two arguments of four
// bytes give 8, three give 12. The Dll entry points are the reverse case and must appear without
// decoration.
TEST_F(HostExports, DescriptionFunctionsOnlyUnderDecoratedNames) {
  for (const char* name : {"_GetModuleInfo@8", "_GetDeviceInfo@12", "DllGetClassObject",
                           "DllCanUnloadNow", "DllRegisterServer"}) {
    EXPECT_NE(Find(name), nullptr) << name;
  }
  for (const char* name : {"GetModuleInfo", "GetDeviceInfo", "GetModuleInfo@8",
                           "DllGetClassObject@12", "DllUnregisterServer"}) {
    EXPECT_EQ(Find(name), nullptr) << name;
  }
}

TEST_F(HostExports, RecordsThroughTheStandardCallEntryPoints) {
  auto getModuleInfo = reinterpret_cast<ModuleInfoFunction>(Find("_GetModuleInfo@8"));
  auto getDeviceInfo = reinterpret_cast<DeviceInfoFunction>(Find("_GetDeviceInfo@12"));
  ASSERT_NE(getModuleInfo, nullptr);
  ASSERT_NE(getDeviceInfo, nullptr);

  ModuleInfo module;
  // With the structure full of 0xA5, the text comparisons below pass only if the DLL writes the
  // terminators itself.
  std::memset(&module, 0xA5, sizeof module);
  ASSERT_EQ(getModuleInfo(&module, 144), 1);
  EXPECT_EQ(module.leading, 1);
  EXPECT_STREQ(module.moduleName, "Morvek");
  EXPECT_EQ(module.deviceCount, 3);
  EXPECT_EQ(getModuleInfo(&module, 145), 0);

  DeviceInfo device;
  std::memset(&device, 0xA5, sizeof device);
  ASSERT_EQ(getDeviceInfo(2, &device, 192), 1);
  EXPECT_STREQ(device.deviceName, "Skelmar");
  EXPECT_STREQ(device.classIdText, "3F6C8E20-97B1-4A5D-8C74-E1095B2A6F88");
  // Compares all 16 bytes at once, so both the values and their order count.
  const std::int32_t fixed[4] = {-1, 0x40, 0xFF33, 0x8412};
  EXPECT_EQ(std::memcmp(device.fixedValues, fixed, sizeof fixed), 0);
  // The structure still holds "Skelmar" from the call before, so an empty name shows that the
  // failed call cleared it.
  EXPECT_EQ(getDeviceInfo(3, &device, 192), 0);
  EXPECT_EQ(device.deviceName[0], 0);
}

}  // namespace
}  // namespace kv::host
