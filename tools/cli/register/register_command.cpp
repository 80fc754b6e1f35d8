// kestrovalde register: runs the driver library's DllRegisterServer, as an
// installer or regsvr32 would.
#include "tools/cli/register/register_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "com/class_ids.h"
#include "com/class_registration.h"
#include "tools/cli/common/driver_library.h"

namespace kv::cli {
namespace {

int Register(const std::string& libraryPath, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto library = DriverLibrary::Load(libraryPath, &error);
  if (!library) {
    err << "kestrovalde register: " << error << "\n";
    return 1;
  }
  const HRESULT result = library->RegisterServer();
  if (FAILED(result)) {
    err << "kestrovalde register: DllRegisterServer of " << library->path() << " failed with "
        << HresultText(result) << "\n";
    return 1;
  }
  // What a host will find now, read back from the registration itself.
  out << "registered " << kMBusProgId << " -> " << FindRegisteredServer(kMBusProgId) << "\n";
  return 0;
}

}  // namespace

void SetUpRegister(CLI::App& app, int* exitStatus) {
  CLI::App* command =
      app.add_subcommand("register", "Register the driver library's COM class (DllRegisterServer).");
  auto library = std::make_shared<std::string>();
  command->add_option("--library", *library, "register this library instead of the one next "
                                             "to the tool or registered");
  command->callback(
      [library, exitStatus] { *exitStatus = Register(*library, std::cout, std::cerr); });
}

}  // namespace kv::cli
