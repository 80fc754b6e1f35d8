// After `regsvr32 Kestrovalde.dll`, COM finds the class by ProgID and the
// DLL by class identifier.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "tests/com/host/host_support.h"

namespace kv::host {
namespace {

// A null name reads the key's default value. A value that is absent, not a plain string or too
// long for the buffer gives "<missing>", which no expected value equals.
std::string ClassesValue(const std::string& key, const char* name) {
  char text[1024];
  DWORD size = sizeof text;
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  return text;
}

TEST(Registration, ProgIdNamesTheMeterClass) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"Kestrovalde.MBus", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_MBus));

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_MBus, &progId), S_OK);
  EXPECT_STREQ(progId, L"Kestrovalde.MBus");
  // ProgIDFromCLSID allocates the text with COM's task allocator and leaves it to the caller to
  // free.
  CoTaskMemFree(progId);
}

TEST(Registration, InprocServerIsThisDllInTheApartmentModel) {
  const std::string key = std::string("CLSID\\") + kMBusClassIdText + "\\InprocServer32";
  // Stops early with a clear message, as an unset variable would otherwise show up as a puzzling
  // path mismatch.
  ASSERT_FALSE(ModulePath().empty()) << "KV_MODULE is not set";
  // Windows paths ignore case, so the comparison does too.
  EXPECT_EQ(lstrcmpiA(ClassesValue(key, nullptr).c_str(), ModulePath().c_str()), 0)
      << ClassesValue(key, nullptr) << " vs " << ModulePath();
  EXPECT_EQ(ClassesValue(key, "ThreadingModel"), "Apartment");
}

}  // namespace
}  // namespace kv::host
