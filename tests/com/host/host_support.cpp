#include "tests/com/host/host_support.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "kestrovalde_version.h"

namespace kv::host {
namespace {

// COM is initialised once for the run, on the thread the tests run on, as a
// host with a single-threaded apartment does.
class ComApartment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

const auto* const apartment = ::testing::AddGlobalTestEnvironment(new ComApartment);

}  // namespace

std::string ModulePath() {
  const char* path = std::getenv("KV_MODULE");
  return path != nullptr ? path : "";
}

std::string ModuleVersion() {
  const char* version = std::getenv("KV_MODULE_VERSION");
  return version != nullptr && *version != '\0' ? version : KV_VERSION_TEXT;
}

HMODULE LoadModule() { return LoadLibraryA(ModulePath().c_str()); }

IDeviceDriver* CreateDriverByProgId() {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(L"Kestrovalde.MBus", &clsid);
  EXPECT_EQ(hr, S_OK) << "CLSIDFromProgID";
  if (FAILED(hr)) return nullptr;
  void* driver = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceDriver, &driver);
  EXPECT_EQ(hr, S_OK) << "CoCreateInstance";
  return static_cast<IDeviceDriver*>(driver);
}

}  // namespace kv::host
