// The five entry points the library exports. On 32-bit Windows they are
// standard-call functions: the three COM entry points under their plain names,
// the description functions only as _GetModuleInfo@8 and _GetDeviceInfo@12
// (see kestrovalde.def). Elsewhere all five carry their plain C names.
#pragma once

#include <cstdint>

#include "com/description_records.h"
#include "com_api.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();

// Fill a host record from the built-in table; 1 on success, 0 on refusal.
extern "C" std::int32_t STDAPICALLTYPE GetModuleInfo(kv::ModuleInfo* record, std::int32_t size);
extern "C" std::int32_t STDAPICALLTYPE GetDeviceInfo(std::int32_t index, kv::DeviceInfo* record,
                                                     std::int32_t size);
