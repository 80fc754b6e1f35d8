// On Windows the communications and synchronisation API is the system's own.
#pragma once

#include <windows.h>
