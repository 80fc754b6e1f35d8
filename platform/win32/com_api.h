// On Windows the COM base types come from the SDK headers of the toolchain.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <olectl.h>
#include <unknwn.h>
