/*
 * Checks the driver base class with no serial line: forwarding of IUnknown calls, register group
 * records, address parsing, and the one-shot error status. The driver under test lives inside an
 * owner object, as an aggregated COM object would, and finds that owner through the byte offset it
 * reports. Tests first use ordinary C++ calls, then repeat the main ones through raw function
 * table slots, so a reordered interface fails here even when the C++ calls still pass. Fetching
 * the error text resets the status, so the order of calls within a test matters.
 */
#include "driver/device_driver.h"

#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

namespace kv {
namespace {

// A concrete driver with two groups, embedded in an owner that counts the
// IUnknown calls forwarded to it.
class TestDriver : public CDeviceDriver {
 public:
  TestDriver() {
    AddRegisterGroup("PARA", 160, 1);
    AddRegisterGroup("Unit", 8, 3);
  }
  // Defined below TestOwner, because the offset needs that type complete, and TestOwner in turn
  // holds a TestDriver by value.
  std::ptrdiff_t OwnerOffset() const override;
};

// Reference counting here only counts: reaching zero deletes nothing, since the fixture holds the
// owner as a plain member. The count starts at 1, so the first AddRef returns 2.
struct TestOwner : DriverOwner {
  // Hands out the owner itself for whatever interface is asked, without adding a reference, so a
  // test can tell by the pointer who answered.
  HRESULT ExternalQueryInterface(REFIID iid, void** object) override {
    ++queries;
    lastIid = iid;
    *object = this;
    return S_OK;
  }
  ULONG ExternalAddRef() override { return static_cast<ULONG>(++references); }
  ULONG ExternalRelease() override { return static_cast<ULONG>(--references); }

  int queries = 0;
  int references = 1;
  IID lastIid{};
  TestDriver driver;
};

std::ptrdiff_t TestDriver::OwnerOffset() const {
  // The owner's layout fixes where the driver sits in it.
  alignas(TestOwner) static const unsigned char probe[sizeof(TestOwner)] = {};
  // The probe is only measured, never constructed: building a real TestOwner would construct
  // another driver just to learn a distance.
  const auto* owner = reinterpret_cast<const TestOwner*>(probe);
  return reinterpret_cast<const char*>(&owner->driver) - reinterpret_cast<const char*>(owner);
}

class DeviceDriverTest : public ::testing::Test {
 protected:
  TestOwner owner;
  // Bound to the member above, so owner must stay declared first.
  TestDriver& driver = owner.driver;
};

TEST_F(DeviceDriverTest, UnknownCallsReachTheOwner) {
  EXPECT_EQ(driver.AddRef(), 2u);
  EXPECT_EQ(owner.references, 2);
  EXPECT_EQ(driver.Release(), 1u);
  void* object = nullptr;
  EXPECT_EQ(driver.QueryInterface(IID_IDeviceDriver, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(&owner));
  EXPECT_EQ(owner.queries, 1);
  EXPECT_TRUE(IsEqualGUID(owner.lastIid, IID_IDeviceDriver));
}

TEST_F(DeviceDriverTest, ConstructionState) {
  EXPECT_EQ(driver.noPort(), 0);
  EXPECT_EQ(driver.rtsMode(), 0);
  EXPECT_EQ(driver.timeout(), -1);
  EXPECT_EQ(driver.groupTable().deviceRadix(), 10);
  EXPECT_EQ(driver.groupTable().deviceMinimum(), 0);
  EXPECT_EQ(driver.groupTable().deviceMaximum(), 255);
  EXPECT_STREQ(driver.GetErrorText(), "OK");
}

TEST_F(DeviceDriverTest, GroupInfoRecordsByteForByte) {
  GroupInfo* groups = nullptr;
  std::int16_t count = -1;
  ASSERT_EQ(driver.GetRegisterGroups(&groups, &count), 2);
  ASSERT_EQ(count, 2);
  ASSERT_NE(groups, nullptr);
  // A record is 52 bytes: a 32-byte name field, then five 32-bit numbers at offsets 32, 36, 40, 44
  // and 48. Zero filling makes the comparison cover the unused name bytes too.
  unsigned char expected[2][52] = {};
  std::memcpy(expected[0], "PARA", 4);
  std::memcpy(expected[1], "Unit", 4);
  const std::int32_t tail[2][5] = {{0, 255, 1, 160, 160}, {0, 255, 3, 8, 8}};
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 5; ++k) {
      const std::uint32_t v = static_cast<std::uint32_t>(tail[i][k]);
      // Shifting writes the low byte first whatever the host order: 160 becomes A0 00 00 00.
      for (int b = 0; b < 4; ++b) expected[i][32 + 4 * k + b] = static_cast<unsigned char>(v >> (8 * b));
    }
  }
  EXPECT_EQ(std::memcmp(groups, expected, sizeof expected), 0);
}

TEST(DeviceDriverGroups, NoGroupsYieldNullAndZero) {
  struct Empty : CDeviceDriver {
    std::ptrdiff_t OwnerOffset() const override { return 0; }
  } empty;
  // Starts non-null, and count at -1, so the null and zero seen afterwards must have been written
  // by the call.
  GroupInfo* groups = reinterpret_cast<GroupInfo*>(&empty);
  std::int16_t count = -1;
  EXPECT_EQ(empty.GetRegisterGroups(&groups, &count), 0);
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(count, 0);
  // A null name is refused with 0 and adds no group, as the next call confirms.
  EXPECT_EQ(empty.AddRegisterGroup(nullptr, 8, 1), 0);
  EXPECT_EQ(empty.GetRegisterGroups(&groups, &count), 0);
}

TEST_F(DeviceDriverTest, StatusFollowsTheInterfaceOperations) {
  RegisterAddress address{};
  // PARA was registered with 160 = 128 + 32, which does not include 8, so the parse is refused;
  // the slot test below passes 128 and succeeds.
  address.dataType = 8;
  EXPECT_EQ(driver.ParseRegisterAddress("PARA5", &address), 0);
  // Operations that leave the status untouched keep the unfetched failure.
  EXPECT_EQ(driver.GetRegisterGroups(nullptr, nullptr), 2);
  EXPECT_EQ(driver.Initialize(12345), 1);
  EXPECT_EQ(driver.ReadRegister(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(driver.WriteRegister(1, 2, 3), 1);
  // Compares pointers, not text: the driver must return the very string StatusMessage yields. This
  // fetch also clears the status, hence the OK that follows.
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusRegisterNotSupported));
  EXPECT_STREQ(driver.GetErrorText(), "OK");

  // A success that sets 0 hides an earlier failure.
  EXPECT_EQ(driver.ParseRegisterAddress("PARA5", &address), 0);
  std::int32_t device = 0;
  EXPECT_EQ(driver.ParseDeviceAddress("17", &device), 1);
  EXPECT_EQ(device, 17);
  EXPECT_STREQ(driver.GetErrorText(), "OK");
}

TEST_F(DeviceDriverTest, RefusedDeviceAddressLeavesTheOutputAlone) {
  // Lies outside the 0 to 255 device range, so any write to the output would show.
  std::int32_t device = 4242;
  EXPECT_EQ(driver.ParseDeviceAddress("256", &device), 0);
  EXPECT_EQ(device, 4242);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusBadDeviceAddress));
  EXPECT_STREQ(driver.GetErrorText(), "OK");
}

TEST_F(DeviceDriverTest, NullArgumentsAreRefusedWithTheParseStatus) {
  RegisterAddress address{};
  std::int32_t device = 0;
  EXPECT_EQ(driver.ParseRegisterAddress(nullptr, &address), 0);
  // Fetching after each refusal resets the status, which proves that the next call set it anew.
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusRegisterNotSupported));
  EXPECT_EQ(driver.ParseRegisterAddress("PARA1", nullptr), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusRegisterNotSupported));
  EXPECT_EQ(driver.ParseDeviceAddress(nullptr, &device), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusBadDeviceAddress));
  EXPECT_EQ(driver.ParseDeviceAddress("1", nullptr), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusBadDeviceAddress));
}

// The host calls the interface through its table of function pointers by slot
// number; these are the slot types it uses.
using ParseRegisterSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, const char*, RegisterAddress*);
using ParseDeviceSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, const char*, std::int32_t*);
using GroupsSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, GroupInfo**, std::int16_t*);
using ErrorTextSlot = const char*(STDMETHODCALLTYPE*)(void*);
using InitializeSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, std::int32_t);
using ReadSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, const std::int32_t*, RegisterAddress*,
                                                  RegisterValue*);
using AddRefSlot = ULONG(STDMETHODCALLTYPE*)(void*);

template <typename Slot>
Slot SlotOf(IDeviceDriver* object, int slot) {
  // The object's first word points to its function table. The parameter type matters: converting
  // to IDeviceDriver* selects the subobject whose table has these slots.
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Slot>(table[slot]);
}

TEST_F(DeviceDriverTest, SlotsCalledThroughAPlainFunctionTable) {
  IDeviceDriver* object = &driver;
  EXPECT_EQ(SlotOf<AddRefSlot>(object, kSlotAddRef)(object), 2u);
  EXPECT_EQ(SlotOf<AddRefSlot>(object, kSlotRelease)(object), 1u);
  EXPECT_EQ(SlotOf<InitializeSlot>(object, kSlotInitialize)(object, 0), 1);

  GroupInfo* groups = nullptr;
  std::int16_t count = 0;
  EXPECT_EQ(SlotOf<GroupsSlot>(object, kSlotGetRegisterGroups)(object, &groups, &count), 2);
  // Stops the test before groups[1] is read from a shorter array.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(groups[1].name, "Unit");

  RegisterAddress address{};
  address.dataType = 128;
  // Lower case still matches PARA, the first group added, hence index 0; the digits give the
  // number 12.
  EXPECT_EQ(SlotOf<ParseRegisterSlot>(object, kSlotParseRegisterAddress)(object, "para12",
                                                                         &address), 1);
  EXPECT_EQ(address.groupIndex, 0);
  EXPECT_EQ(address.number, 12);

  std::int32_t device = 0;
  EXPECT_EQ(SlotOf<ParseDeviceSlot>(object, kSlotParseDeviceAddress)(object, "300", &device), 0);
  EXPECT_EQ(SlotOf<ErrorTextSlot>(object, kSlotGetErrorText)(object),
            StatusMessage(kStatusBadDeviceAddress));
  EXPECT_EQ(SlotOf<ReadSlot>(object, kSlotReadRegister)(object, &device, &address, nullptr), 1);
  EXPECT_STREQ(SlotOf<ErrorTextSlot>(object, kSlotGetErrorText)(object), "OK");
}

}  // namespace
}  // namespace kv
