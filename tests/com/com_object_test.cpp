// The COM server in process, as a host sees it: class factory, CMBus objects
// and their interfaces, the shared reference count and the module lock.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "com/module_exports.h"
#include "driver/device_driver.h"
#include "driver/frame_trace.h"
#include "serial/com_port.h"

namespace kv {
namespace {

// {00000000-1111-2222-3333-444444444444}: no class, no interface of ours.
constexpr GUID kForeignId = {0x00000000, 0x1111, 0x2222,
                             {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};

// The count after one AddRef/Release pair: a probe that changes nothing.
ULONG CountOf(IUnknown* object) {
  // AddRef comes first so that the Release can't drop the last reference. The caller must hold a
  // reference of its own, which is included in the result.
  object->AddRef();
  return object->Release();
}

// The caller gets a reference and has to release it, because a held factory keeps the module in
// use. The check is an EXPECT since ASSERT macros can't be used in a function that returns a
// value; a failed call leaves the pointer null.
IClassFactory* GetFactory() {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(CLSID_MBus, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  return factory;
}

// Every test starts and must end with nothing keeping the module in use.
class ComServer : public ::testing::Test {
 protected:
  // A fatal failure here skips the test's body, so a test doesn't run on top of something an
  // earlier one left behind.
  void SetUp() override { ASSERT_EQ(DllCanUnloadNow(), S_OK); }
  void TearDown() override { EXPECT_EQ(DllCanUnloadNow(), S_OK) << "an object or lock leaked"; }

  // The factory is released before returning, so afterwards the new object alone keeps the module
  // in use. The result carries one reference, which the test must release, or is null if creation
  // failed.
  IDeviceDriver* Create() {
    IClassFactory* factory = GetFactory();
    if (factory == nullptr) return nullptr;
    void* driver = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDeviceDriver, &driver), S_OK);
    factory->Release();
    return static_cast<IDeviceDriver*>(driver);
  }

  // Each successful call adds a reference that the caller must release. The cast from void*
  // adjusts nothing, so Interface has to be the type that iid stands for or a base it starts with,
  // as IDispatch is used for IID_IMBus.
  template <typename Interface>
  static Interface* Query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &result), S_OK);
    return static_cast<Interface*>(result);
  }
};

// The pointer is set to a non-null value before each refused call; otherwise the null checks would
// pass even if the call never touched it.
TEST_F(ComServer, ClassObjectOnlyForTheMeterClass) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(kForeignId, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(CLSID_MBus, IID_IDeviceDriver, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_MBus, IID_IClassFactory, nullptr), E_POINTER);

  // Both requests must give the same pointer, and each adds its own reference, hence the two
  // releases.
  void* unknown = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_MBus, IID_IUnknown, &unknown), S_OK);
  IClassFactory* factory = GetFactory();
  EXPECT_EQ(unknown, static_cast<void*>(factory));
  static_cast<IUnknown*>(unknown)->Release();
  factory->Release();
}

TEST_F(ComServer, HeldFactoryAndServerLocksKeepTheModule) {
  IClassFactory* factory = GetFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // Locks are counted, not just switched on: after two of them, the first unlock still leaves
  // S_FALSE and only the second brings S_OK.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ComServer, RefusedCreationsLeaveNothingBehind) {
  IClassFactory* factory = GetFactory();
  ASSERT_NE(factory, nullptr);
  void* object = reinterpret_cast<void*>(1);
  // Aggregation is not supported, whatever the outer object.
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // Set again because the refused call before has just cleared it.
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, kForeignId, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDeviceDriver, nullptr), E_POINTER);
  factory->Release();
  // TearDown checks that the object made for the foreign interface is gone.
}

TEST_F(ComServer, NewObjectHoldsOneReferenceAndAClosedPort) {
  IDeviceDriver* driver = Create();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(CountOf(driver), 1u);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  auto* part = static_cast<CDeviceDriver*>(driver);
  ASSERT_NE(part->port(), nullptr);
  EXPECT_EQ(part->port()->fileHandle(), nullptr);
  EXPECT_EQ(part->noPort(), 0);

  GroupInfo* groups = nullptr;
  std::int16_t count = 0;
  ASSERT_EQ(driver->GetRegisterGroups(&groups, &count), 3);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(groups[0].name, "PARA");
  EXPECT_STREQ(groups[1].name, "Unit");
  EXPECT_STREQ(groups[2].name, "Time");

  EXPECT_EQ(driver->Release(), 0u);
}

TEST_F(ComServer, QueryRoundTripReturnsTheSameDriver) {
  IDeviceDriver* driver = Create();
  ASSERT_NE(driver, nullptr);

  // The running count is one from Create, two with automation, three with again, and six once
  // dispatch and both identities are held. Each pointer must be released, even where two are
  // equal.
  auto* automation = Query<IDispatch>(driver, IID_IMBus);
  ASSERT_NE(automation, nullptr);
  EXPECT_EQ(CountOf(driver), 2u);
  auto* again = Query<IDeviceDriver>(automation, IID_IDeviceDriver);
  EXPECT_EQ(again, driver);
  EXPECT_EQ(CountOf(driver), 3u);

  // IDispatch is the automation part; IUnknown is one pointer from anywhere.
  auto* dispatch = Query<IDispatch>(driver, IID_IDispatch);
  EXPECT_EQ(dispatch, automation);
  auto* identity1 = Query<IUnknown>(driver, IID_IUnknown);
  auto* identity2 = Query<IUnknown>(automation, IID_IUnknown);
  EXPECT_EQ(identity1, identity2);
  EXPECT_EQ(CountOf(driver), 6u);

  // A refused query must clear the pointer and add no reference, so the count is still six
  // afterwards.
  void* none = reinterpret_cast<void*>(1);
  for (const GUID* iid : {&kForeignId, &IID_IClassFactory, &CLSID_MBus}) {
    EXPECT_EQ(driver->QueryInterface(*iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(driver->QueryInterface(IID_IDeviceDriver, nullptr), E_POINTER);
  EXPECT_EQ(CountOf(driver), 6u);

  // The five releases go through different interfaces but lower the one shared count from six to
  // one, leaving the last reference to driver.
  for (IUnknown* held : std::vector<IUnknown*>{identity2, identity1, dispatch, again, automation}) {
    held->Release();
  }
  EXPECT_EQ(driver->Release(), 0u);
}

TEST_F(ComServer, OneCountAcrossInterfaces) {
  IDeviceDriver* driver = Create();
  ASSERT_NE(driver, nullptr);
  auto* automation = Query<IDispatch>(driver, IID_IMBus);
  ASSERT_NE(automation, nullptr);

  // Three references: from Create, from the query and from this AddRef. The last two are then both
  // given back through automation, which works only because the interfaces share one count.
  // Neither pointer is tied to its own share.
  EXPECT_EQ(driver->AddRef(), 3u);
  EXPECT_EQ(automation->Release(), 2u);
  EXPECT_EQ(automation->Release(), 1u);
  // Still alive: the driver answers and the module stays locked.
  EXPECT_EQ(driver->Initialize(0), 1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(driver->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ComServer, TraceInterfaceSharesTheObjectsCountAndIdentity) {
  IDeviceDriver* driver = Create();
  ASSERT_NE(driver, nullptr);
  auto* trace = Query<IFrameTrace>(driver, IID_IFrameTrace);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(CountOf(driver), 2u);
  EXPECT_EQ(trace->SetTraceSink(nullptr, nullptr), S_OK);
  // The query inside the comparison adds a third reference, which is why the releases that follow
  // return 2, 1 and 0.
  EXPECT_EQ(Query<IDeviceDriver>(trace, IID_IDeviceDriver), driver);
  EXPECT_EQ(driver->Release(), 2u);
  EXPECT_EQ(trace->Release(), 1u);
  EXPECT_EQ(driver->Release(), 0u);
}

TEST_F(ComServer, TwoObjectsAreIndependent) {
  IDeviceDriver* first = Create();
  IDeviceDriver* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(static_cast<CDeviceDriver*>(first)->port(),
            static_cast<CDeviceDriver*>(second)->port());

  RegisterAddress address{};
  address.dataType = 8;
  EXPECT_EQ(first->ParseRegisterAddress("NOPE1", &address), 0);
  EXPECT_STREQ(second->GetErrorText(), "OK");
  EXPECT_EQ(first->GetErrorText(), StatusMessage(kStatusRegisterNotSupported));

  EXPECT_EQ(CountOf(first), 1u);
  EXPECT_EQ(CountOf(second), 1u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(second->Initialize(0), 1);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ComServer, AutomationPartHasNoTypesNamesOrMembers) {
  IDeviceDriver* driver = Create();
  ASSERT_NE(driver, nullptr);
  auto* automation = Query<IDispatch>(driver, IID_IMBus);
  ASSERT_NE(automation, nullptr);

  // The values 99, 1, 7 and 8 used in this test are ones the calls must overwrite, so an output
  // left untouched shows up as a failure.
  UINT count = 99;
  EXPECT_EQ(automation->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(automation->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);

  // LPOLESTR points to writable characters, so the names are local arrays instead of string
  // literals.
  OLECHAR read[] = {'R', 'e', 'a', 'd', 0};
  OLECHAR value[] = {'V', 'a', 'l', 'u', 'e', 0};
  LPOLESTR names[] = {read, value};
  DISPID ids[2] = {7, 8};
  EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  // Both entries must be overwritten, not just the one for the first unknown name.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // Besides an ordinary number this tries 0, the default member, and -1, which is DISPID_UNKNOWN.
  for (const DISPID member : {0, 1, -1}) {
    EXPECT_EQ(automation->Invoke(member, IID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
  }
  automation->Release();
  driver->Release();
}

}  // namespace
}  // namespace kv
