// A second program that tries a port some other process may hold, the way a
// host or a serial tool started beside it would:
//
//   port_second_opener <device name>         CreateFileA as CComPort calls it
//   port_second_opener --driver <comIndex>   a driver's OpenDevice of COM<comIndex + 1>
//
// It prints one line, "CreateFileA <error>" (0 when the open succeeded) or
// "OpenDevice <result> status <code>", closes what it opened and exits 0;
// 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/standalone_meter_driver.h"

namespace {

int TryCreateFile(const char* name) {
  const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
  const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  std::printf("CreateFileA %lu\n", static_cast<unsigned long>(error));
  return 0;
}

int TryOpenDevice(int comIndex) {
  kv::test::StandaloneMeterDriver driver;
  kv::PortConfig config{};
  config.comIndex = static_cast<std::int16_t>(comIndex);
  config.baudIndex = 4;  // 2400
  config.dataBits8 = 1;
  config.parityIndex = 2;  // none
  config.timeout = 100;
  kv::DeviceSetup setup{};
  setup.portConfig = &config;
  const std::int32_t result = driver.OpenDevice(&setup);
  std::printf("OpenDevice %d status %d\n", static_cast<int>(result),
              static_cast<int>(driver.status().code()));
  driver.CloseDevice(0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return TryCreateFile(argv[1]);
  if (argc == 3 && std::strcmp(argv[1], "--driver") == 0) return TryOpenDevice(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: %s <device name> | --driver <comIndex>\n", argv[0]);
  return 2;
}
