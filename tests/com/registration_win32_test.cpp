// Self-registration on Windows. HKEY_CLASSES_ROOT is redirected to a scratch
// key of this process (RegOverridePredefKey), so the test sees every value
// DllRegisterServer writes without touching the real registration.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "com/class_registration.h"
#include "com/module_exports.h"

namespace kv {
namespace {

std::string ExecutablePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

class RegistrationRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    scratchName_ = "Software\\Kestrovalde tests\\classes-" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratchName_.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (scratch_ != nullptr) RegCloseKey(scratch_);
    RegDeleteTreeA(HKEY_CURRENT_USER, scratchName_.c_str());
  }

  // The text value `name` (nullptr: default) of a key below the scratch root,
  // or "<missing>".
  std::string Value(const std::string& key, const char* name = nullptr) const {
    char text[1024];
    DWORD size = sizeof text;
    if (RegGetValueA(scratch_, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
      return "<missing>";
    }
    return std::string(text);
  }

  std::string scratchName_;
  HKEY scratch_ = nullptr;
};

TEST_F(RegistrationRegistry, WritesClassProgIdAndInprocServer) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string classKey = std::string("CLSID\\") + kMBusClassIdText;
  EXPECT_EQ(Value(classKey), "Kestrovalde.MBus");
  EXPECT_EQ(Value(classKey + "\\InprocServer32"), ExecutablePath());
  EXPECT_EQ(Value(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Value(classKey + "\\ProgID"), "Kestrovalde.MBus");
  EXPECT_EQ(Value("Kestrovalde.MBus"), "Kestrovalde.MBus");
  EXPECT_EQ(Value("Kestrovalde.MBus\\CLSID"), kMBusClassIdText);
  EXPECT_EQ(FindRegisteredServer("Kestrovalde.MBus"), ExecutablePath());
  EXPECT_EQ(FindRegisteredServer("Kestrovalde.Other"), "");
}

TEST_F(RegistrationRegistry, FailureIsReportedAsSelfRegistrationError) {
  // A root that has been deleted takes no new keys.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, scratchName_.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
}

}  // namespace
}  // namespace kv
