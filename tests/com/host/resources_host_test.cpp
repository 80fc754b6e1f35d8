// The DLL's resources: the type library (TYPELIB 1) as OLE Automation reads
// it, and the version block installers look at.
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "tests/com/host/host_support.h"

namespace kv::host {
namespace {

// Widens byte by byte without converting from a code page, so it suits ASCII paths only.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(Resources, TypeLibraryResourceIsInMsftFormat) {
  HMODULE module = LoadModule();
  ASSERT_NE(module, nullptr);
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB");
  ASSERT_NE(resource, nullptr);
  // The pointer leads into the loaded module itself. It needs no release of its own, but it is
  // valid only until FreeLibrary, so the comparison has to come first.
  const void* data = LockResource(LoadResource(module, resource));
  ASSERT_NE(data, nullptr);
  // Makes sure that the four bytes compared next exist.
  ASSERT_GE(SizeofResource(module, resource), 4u);
  EXPECT_EQ(std::memcmp(data, "MSFT", 4), 0);
  FreeLibrary(module);
}

TEST(Resources, TypeLibraryDescribesTheAutomationClass) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE only reads the library. Another value could register it and so change the machine
  // the test runs on.
  ASSERT_EQ(LoadTypeLibEx(Wide(ModulePath()).c_str(), REGKIND_NONE, &library), S_OK);

  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Kestrovalde));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->lcid, 0u);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  // The attributes belong to the library object and go back through it, before the library itself
  // is released.
  library->ReleaseTLibAttr(attributes);
  // The two are the dispatch interface and the class, both looked up by identifier below.
  EXPECT_EQ(library->GetTypeInfoCount(), 2u);

  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IMBus, &dispatch), S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
  // No functions and no variables: the type library describes the same empty automation part that
  // GetIDsOfNames shows on a live object.
  EXPECT_EQ(type->cFuncs, 0);
  EXPECT_EQ(type->cVars, 0);
  dispatch->ReleaseTypeAttr(type);

  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_MBus, &coclass), S_OK);
  // The variable type is used again for each description, so each one is handed back to the
  // ITypeInfo that gave it before the next is fetched.
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(type->cImplTypes, 1);
  coclass->ReleaseTypeAttr(type);
  INT implFlags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
  EXPECT_TRUE(implFlags & IMPLTYPEFLAG_FDEFAULT);
  // A reference handle has meaning only within the type info that issued it, so coclass must also
  // be the one to resolve it. The identifier check then proves that the default interface of the
  // class is the dispatch interface above.
  HREFTYPE reference = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &reference), S_OK);
  ITypeInfo* implemented = nullptr;
  ASSERT_EQ(coclass->GetRefTypeInfo(reference, &implemented), S_OK);
  ASSERT_EQ(implemented->GetTypeAttr(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type->guid, IID_IMBus));
  implemented->ReleaseTypeAttr(type);

  implemented->Release();
  coclass->Release();
  dispatch->Release();
  library->Release();
}

TEST(Resources, VersionBlockAnnouncesSelfRegistration) {
  const std::string path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query copies nothing: fixed points into block, which must stay alive and unchanged while
  // it is read. The path "\\" names the fixed part.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  void* value = nullptr;
  // Only the presence of this entry is checked, not its text.
  EXPECT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OLESelfRegister", &value,
                             &length));
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OriginalFilename", &value,
                             &length));
  EXPECT_STREQ(static_cast<const char*>(value), "Kestrovalde.dll");
}

// The fixed part and the texts of the version block carry the product's
// version, which installers compare when one version replaces another.
TEST(Resources, VersionBlockCarriesTheProductVersion) {
  const std::string path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  unsigned major = 0, minor = 0, patch = 0;
  const std::string expected = ModuleVersion();
  // All three numbers must be there, or the packed values below would be built from zeros.
  ASSERT_EQ(std::sscanf(expected.c_str(), "%u.%u.%u", &major, &minor, &patch), 3) << expected;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // Each 32-bit half packs two 16-bit numbers. Version 2.5.7 gives 0x00020005 here and 0x00070000
  // in the lower half, whose last number is zero.
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  for (const char* name : {"FileVersion", "ProductVersion"}) {
    SCOPED_TRACE(name);
    void* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(),
                               (std::string("\\StringFileInfo\\040904B0\\") + name).c_str(),
                               &value, &length));
    EXPECT_EQ(std::string(static_cast<const char*>(value)), expected + ".0");
  }
}

}  // namespace
}  // namespace kv::host
