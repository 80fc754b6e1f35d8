#include "tools/cli/common/port_diagnosis.h"

#include <windows.h>

#include <string>

#include "tools/cli/common/line_settings.h"
#include "tools/cli/common/port_name.h"

namespace kv::cli {

namespace {

// The system's own text of an error, without its line break.
std::string SystemText(DWORD error) {
  char text[256] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

std::string ErrorText(const std::string& com, DWORD error) {
  const std::string code = " (Windows error " + std::to_string(error) + ")";
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return com + " does not exist on this computer" + code;
    case ERROR_ACCESS_DENIED:
      return com + " is in use by another program, or access to it is denied" + code;
    case ERROR_GEN_FAILURE:
      return "the device behind " + com + " does not work" + code;
    default: {
      const std::string text = SystemText(error);
      return com + ": " + (text.empty() ? "cannot be opened" : text) + code;
    }
  }
}

}  // namespace

std::string PortFailureCause(const std::string& port, const LineOptions& line) {
  const std::optional<int> number = ComNumber(port);
  if (!number) return {};
  const std::string com = "COM" + std::to_string(*number);
  // Opened as the driver opens it: exclusive, overlapped.
  const std::string device = "\\\\.\\" + com;
  HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrorText(com, GetLastError());
  CloseHandle(handle);
  return com + " opens now and is free: the driver could not set it to " + LineSettingsText(line);
}

// A COM port opened by the driver is open for no other program.
std::string PortSharingCause(const std::string&) { return {}; }

// A gateway is a COM port of its maker's driver here: its line is a line.
std::string SilentLineCause(const std::string&) { return {}; }

bool PortIsGateway(const std::string&) { return false; }

}  // namespace kv::cli
