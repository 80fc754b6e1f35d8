// The per-user registration file that stands in for HKEY_CLASSES_ROOT where
// there is no Windows registry: $XDG_CONFIG_HOME/kestrovalde/com-classes, or
// ~/.config/kestrovalde/com-classes when XDG_CONFIG_HOME is unset or relative.
//
// One value per line, keys as below HKEY_CLASSES_ROOT with '\' between parts:
//   <key>=<value>          the key's default value
//   <key>:<name>=<value>   a named value
// Lines starting with '#' are comments. Keys and names compare exactly.
#pragma once

#include <string>
#include <vector>

#include "com/registry_entries.h"

namespace kv {

// Empty if neither XDG_CONFIG_HOME nor HOME gives a place for it.
std::string RegistrationFilePath();

// Sets the values, keeping every other line of the file. The new content goes
// to a temporary file of this call's own beside it, which then replaces the
// old one, so a reader never sees half a file. False if a text holds a line
// break, if the file exists but cannot be read, or if any step fails; the file
// is then as it was, and no temporary file is left.
bool SetRegistrationValues(const std::vector<RegistryEntry>& entries);

// The value stored for key and name (empty name: default value), or empty.
std::string GetRegistrationValue(const std::string& key, const std::string& name);

}  // namespace kv
