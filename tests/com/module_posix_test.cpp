// libkestrovalde.so loaded the way a host loads it: dlopen, entry points
// found by name, objects made by its class factory. This program does not
// link the driver core, so everything here runs inside the shared object.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "com/description_records.h"
#include "driver/device_driver_interface.h"

namespace kv {
namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using NoArgumentFunction = HRESULT (*)();
using ModuleInfoFunction = std::int32_t (*)(ModuleInfo*, std::int32_t);

// Loads the module anew for each test. RTLD_NOW resolves its symbols at once, so a missing one
// fails in SetUp with the loader's message, and RTLD_LOCAL keeps its names reachable only through
// module_.
class SharedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(KV_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
  }
  template <typename Function>
  Function Find(const char* name) const {
    // Nothing checks the type: the caller must name a Function that matches the export's real
    // signature. A missing name gives null.
    return reinterpret_cast<Function>(dlsym(module_, name));
  }

  void* module_ = nullptr;
};

TEST_F(SharedModule, ExportsThePlainNames) {
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                           "GetModuleInfo", "GetDeviceInfo"}) {
    EXPECT_NE(dlsym(module_, name), nullptr) << name;
  }
  // The decorated names belong to the Windows DLL and must not appear here.
  for (const char* name : {"_GetModuleInfo@8", "GetModuleInfo@8", "DllUnregisterServer"}) {
    EXPECT_EQ(dlsym(module_, name), nullptr) << name;
  }
  auto getModuleInfo = Find<ModuleInfoFunction>("GetModuleInfo");
  ASSERT_NE(getModuleInfo, nullptr);
  ModuleInfo module{};
  ASSERT_EQ(getModuleInfo(&module, sizeof module), 1);
  EXPECT_STREQ(module.moduleName, "Morvek");
}

TEST_F(SharedModule, CreatesDriversThroughItsClassFactory) {
  auto getClassObject = Find<GetClassObjectFunction>("DllGetClassObject");
  auto canUnloadNow = Find<NoArgumentFunction>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  // No object exists yet, so the module reports that it may be unloaded. This is the state the
  // last line of the test must reach again.
  EXPECT_EQ(canUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDeviceDriver, &object), S_OK);
  // The driver must live on without its factory. From here it alone keeps the module in use, which
  // the S_FALSE below confirms.
  factory->Release();
  auto* driver = static_cast<IDeviceDriver*>(object);

  // The object's code is the module's own.
  Dl_info info{};
  // The object's first pointer is the address of its slot table, and dladdr names the file that
  // address was loaded from. The files are compared by identity, as the two paths may be spelled
  // differently.
  ASSERT_NE(dladdr(*reinterpret_cast<void**>(driver), &info), 0);
  EXPECT_TRUE(std::filesystem::equivalent(info.dli_fname, KV_MODULE_FILE));

  GroupInfo* groups = nullptr;
  std::int16_t count = 0;
  EXPECT_EQ(driver->GetRegisterGroups(&groups, &count), 3);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  // Zero shows that CreateInstance handed out exactly one reference.
  EXPECT_EQ(driver->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(SharedModule, RegistersItsOwnPath) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/kv-module-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path config = pattern;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied now, since the setenv below may invalidate the pointer from getenv. Afterwards old
  // serves only to tell an unset variable from an empty one.
  const std::string saved = old != nullptr ? old : "";
  // The module shares this process's environment, so it sees the new folder, and the user's real
  // registration file stays untouched.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  auto registerServer = Find<NoArgumentFunction>("DllRegisterServer");
  ASSERT_NE(registerServer, nullptr);
  EXPECT_EQ(registerServer(), S_OK);
  std::ifstream file(config / "kestrovalde" / "com-classes");
  const std::string wanted = std::string("CLSID\\") + kMBusClassIdText + "\\InprocServer32=";
  std::string recorded;
  for (std::string line; std::getline(file, line);) {
    // Keeps the rest of a line that starts with the wanted key; if several did, the last would
    // count.
    if (line.rfind(wanted, 0) == 0) recorded = line.substr(wanted.size());
  }
  // The recorded path must be absolute and free of links, whatever spelling was given to dlopen.
  EXPECT_EQ(recorded, std::filesystem::canonical(KV_MODULE_FILE).string());

  if (old != nullptr) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace kv
