// msi_repair PRODUCT_CODE: repairs an installed product as `msiexec /fa
// PRODUCT_CODE` does on Windows, with MsiReinstallProduct and every file
// reinstalled whatever its version (REINSTALLMODE_FILEREPLACE), from the
// installer's cached package, without UI. Wine's msiexec does not carry out
// /f: with a product code it reports that this is not implemented, and a
// package path it hands on as if it were a product code.
#include <windows.h>

#include <msi.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: msi_repair PRODUCT_CODE\n");
    return 2;
  }
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  const UINT result = MsiReinstallProductW(argv[1], REINSTALLMODE_FILEREPLACE);
  if (result != ERROR_SUCCESS) {
    std::fprintf(stderr, "msi_repair: MsiReinstallProduct failed with %u\n", result);
    return 1;
  }
  return 0;
}
