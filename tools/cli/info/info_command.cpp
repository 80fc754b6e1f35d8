// kestrovalde info: what the driver library tells a host about itself, read
// through its exports: the module and device records, the register groups of
// a driver object, and whether the library is registered.
#include "tools/cli/info/info_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "com/class_ids.h"
#include "com/class_registration.h"
#include "tools/cli/common/driver_library.h"

namespace kv::cli {
namespace {

// The cast is there because %X takes an unsigned int; a negative mask shows its two's complement,
// so -1 gives 0xFFFFFFFF. That longest result needs 11 characters with its terminator, which the
// buffer holds.
std::string Hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Lines go to `out` as each answer arrives, so a failure part way leaves the earlier ones printed
// and returns 1. A library that cannot be unloaded yet or is not registered is only reported; the
// status stays 0.
int PrintInfo(const std::string& libraryPath, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto library = DriverLibrary::Load(libraryPath, &error);
  if (!library) {
    err << "kestrovalde info: " << error << "\n";
    return 1;
  }
  out << "library     " << library->path() << "\n";

  ModuleInfo module{};
  if (library->GetModuleInfo(&module) != 1) {
    err << "kestrovalde info: GetModuleInfo refused the record\n";
    return 1;
  }
  out << "module      " << module.moduleName << ", " << module.deviceCount
      << " device entries\n";
  for (std::int32_t index = 0; index < module.deviceCount; ++index) {
    DeviceInfo device{};
    if (library->GetDeviceInfo(index, &device) != 1) {
      err << "kestrovalde info: GetDeviceInfo refused index " << index << "\n";
      return 1;
    }
    out << "device " << index << "    " << device.deviceName << "  class "
        << device.classIdText << "\n";
  }

  // The inner block ends the driver pointer's life before CanUnloadNow is asked below; an object
  // still held here could turn the answer into "no".
  HRESULT result = S_OK;
  {
    DriverPointer driver = library->CreateDriver(&result);
    if (!driver) {
      err << "kestrovalde info: creating the driver object failed with " << HresultText(result)
          << "\n";
      return 1;
    }
    // Starting from null and zero, the loop prints no group if the call leaves both untouched.
    GroupInfo* groups = nullptr;
    std::int16_t count = 0;
    driver->GetRegisterGroups(&groups, &count);
    for (std::int16_t i = 0; i < count; ++i) {
      out << "group " << i << "     " << groups[i].name << "  types " << Hex(groups[i].typeMask)
          << "  flags " << groups[i].flags << "\n";
    }
  }
  out << "unloadable  " << (library->CanUnloadNow() == S_OK ? "yes" : "no") << "\n";

  const std::string registered = FindRegisteredServer(kMBusProgId);
  out << "registered  " << kMBusProgId << " "
      << (registered.empty() ? std::string("not registered") : "-> " + registered) << "\n";
  return 0;
}

}  // namespace

void SetUpInfo(CLI::App& app, int* exitStatus) {
  CLI::App* command = app.add_subcommand(
      "info", "Show the driver library's module and device records, register groups and "
              "registration, read through its exports as a host reads them.");
  // The option's text is filled in during parsing, after this function has returned. The
  // callback's copy of the shared pointer keeps the string alive until then; exitStatus is a plain
  // pointer, so its target must outlive the parse.
  auto library = std::make_shared<std::string>();
  command->add_option("--library", *library,
                      "load this library instead of the one next to the tool or registered");
  command->callback(
      [library, exitStatus] { *exitStatus = PrintInfo(*library, std::cout, std::cerr); });
}

}  // namespace kv::cli
