// What the host tests share: a COM apartment for the whole run, the DLL's
// path as the test run gives it, and the DLL's exports found by name the way
// the host finds them.
#pragma once

#include <windows.h>

#include <string>

#include "driver/device_driver_interface.h"

namespace kv::host {

// Windows path of Kestrovalde.dll, from the environment variable KV_MODULE.
std::string ModulePath();

// The version "major.minor.patch" the DLL under test carries: the environment
// variable KV_MODULE_VERSION when the run names one (an installed DLL of
// another version), else the version of this build.
std::string ModuleVersion();

// The DLL, loaded once more by path (COM loaded it already once an object
// exists; this adds a reference and returns the same module).
HMODULE LoadModule();

// CLSIDFromProgID("Kestrovalde.MBus") and CoCreateInstance for
// IDeviceDriver, as the host creates its driver objects. Null on failure,
// with the failing HRESULT reported to the test.
IDeviceDriver* CreateDriverByProgId();

}  // namespace kv::host
