// Driver objects created through COM by ProgID, used through IDeviceDriver
// and released, as the host does it.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "tests/com/host/host_support.h"

namespace kv::host {
namespace {

using CanUnloadFunction = HRESULT(STDAPICALLTYPE*)();

// Each test gets its own driver object and one extra reference to the DLL. TearDown also runs when
// an assertion stops SetUp halfway, hence its null checks. The driver goes before the library,
// since Release runs code inside the DLL.
class HostDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = CreateDriverByProgId();
    ASSERT_NE(driver_, nullptr);
    module_ = LoadModule();
    ASSERT_NE(module_, nullptr);
    canUnloadNow_ = reinterpret_cast<CanUnloadFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    ASSERT_NE(canUnloadNow_, nullptr);
  }
  void TearDown() override {
    if (driver_ != nullptr) driver_->Release();
    if (module_ != nullptr) FreeLibrary(module_);
  }

  IDeviceDriver* driver_ = nullptr;
  HMODULE module_ = nullptr;
  CanUnloadFunction canUnloadNow_ = nullptr;
};

TEST_F(HostDriver, ObjectComesFromTheRegisteredDll) {
  // The object's table of slots lies in the DLL the registration names.
  HMODULE owner = nullptr;
  // The first pointer in the object is the address of its slot table. With the FROM_ADDRESS flag
  // that value is taken as an address and not as a module name, and the unchanged reference count
  // means owner needs no FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      *reinterpret_cast<LPCSTR*>(driver_), &owner));
  EXPECT_EQ(owner, module_);
}

TEST_F(HostDriver, ListsGroupsAndParsesAddresses) {
  GroupInfo* groups = nullptr;
  std::int16_t count = 0;
  ASSERT_EQ(driver_->GetRegisterGroups(&groups, &count), 3);
  ASSERT_EQ(count, 3);
  const char* names[] = {"PARA", "Unit", "Time"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(groups[i].name, names[i]);
    EXPECT_EQ(groups[i].maxValue, 255);
    EXPECT_EQ(groups[i].typeMask, groups[i].typeMask2);
  }

  RegisterAddress address{};
  // The data type is an input that the caller sets before parsing. "PARA5" then splits into group
  // 0, the index of "PARA" in the list above, and number 5.
  address.dataType = kTypeFloat;
  ASSERT_EQ(driver_->ParseRegisterAddress("PARA5", &address), 1);
  EXPECT_EQ(address.groupIndex, 0);
  EXPECT_EQ(address.number, 5);

  std::int32_t device = -7;
  ASSERT_EQ(driver_->ParseDeviceAddress("12345678", &device), 1);
  EXPECT_EQ(device, 12345678);
  EXPECT_STREQ(driver_->GetErrorText(), "OK");

  // A text that does not parse must leave the output alone, so the number from the call before is
  // still there.
  EXPECT_EQ(driver_->ParseDeviceAddress("not a meter", &device), 0);
  EXPECT_EQ(device, 12345678);
  // Reading the error text also resets it: the first call returns the failure and the second "OK"
  // again. The order of these two lines matters.
  EXPECT_STRNE(driver_->GetErrorText(), "OK");
  EXPECT_STREQ(driver_->GetErrorText(), "OK");
}

TEST_F(HostDriver, InterfacesShareOneObject) {
  IDispatch* automation = nullptr;
  ASSERT_EQ(driver_->QueryInterface(IID_IMBus, reinterpret_cast<void**>(&automation)), S_OK);
  IDeviceDriver* again = nullptr;
  ASSERT_EQ(automation->QueryInterface(IID_IDeviceDriver, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, driver_);

  // The automation part is empty: COM's own callers find no names.
  OLECHAR name[] = L"ReadRegister";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
            DISP_E_UNKNOWNNAME);

  // Released through the automation part, the object stays alive for the
  // driver reference still held.
  again->Release();
  automation->Release();
  EXPECT_EQ(driver_->Initialize(0), 1);
}

// The fixture's own library reference keeps the DLL mapped, so canUnloadNow_ can still be called
// after the last object is gone. Setting driver_ to null keeps TearDown from releasing it a second
// time.
TEST_F(HostDriver, ModuleUnloadsOnlyOnceEveryObjectIsReleased) {
  IDeviceDriver* second = CreateDriverByProgId();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, driver_);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  driver_->Release();
  driver_ = nullptr;
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  second->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

}  // namespace
}  // namespace kv::host
