// msi_repair PRODUCT_CODE [MODE]: repairs an installed product as `msiexec
// /fMODE PRODUCT_CODE` does on Windows, with MsiReinstallProduct, from the
// installer's cached package and without UI. MODE takes msiexec's letters
// (p o e d c a u m s v); "a", every file whatever its version, by default.
// Wine's msiexec does not carry out /f: with a product code it reports that
// this is not implemented, and a package path it hands on as if it were a
// product code.
#include <windows.h>

#include <msi.h>

#include <cstdio>
#include <cwchar>

namespace {

// msiexec's letter for each REINSTALLMODE flag.
struct ModeLetter {
  wchar_t letter;
  DWORD flag;
};
constexpr ModeLetter kModeLetters[] = {
    {L'p', REINSTALLMODE_FILEMISSING},      {L'o', REINSTALLMODE_FILEOLDERVERSION},
    {L'e', REINSTALLMODE_FILEEQUALVERSION}, {L'd', REINSTALLMODE_FILEEXACT},
    {L'c', REINSTALLMODE_FILEVERIFY},       {L'a', REINSTALLMODE_FILEREPLACE},
    {L'u', REINSTALLMODE_USERDATA},         {L'm', REINSTALLMODE_MACHINEDATA},
    {L's', REINSTALLMODE_SHORTCUT},         {L'v', REINSTALLMODE_PACKAGE},
};

// The flags of MODE's letters; 0 for an empty mode or an unknown letter.
DWORD ModeFlags(const wchar_t* mode) {
  DWORD flags = 0;
  for (; *mode != L'\0'; ++mode) {
    DWORD flag = 0;
    for (const ModeLetter& known : kModeLetters) {
      if (known.letter == *mode) flag = known.flag;
    }
    if (flag == 0) return 0;
    flags |= flag;
  }
  return flags;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const DWORD mode = argc == 3 ? ModeFlags(argv[2]) : DWORD{REINSTALLMODE_FILEREPLACE};
  if (argc < 2 || argc > 3 || mode == 0) {
    std::fprintf(stderr, "usage: msi_repair PRODUCT_CODE [MODE of p o e d c a u m s v]\n");
    return 2;
  }
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  const UINT result = MsiReinstallProductW(argv[1], mode);
  if (result != ERROR_SUCCESS) {
    std::fprintf(stderr, "msi_repair: MsiReinstallProduct failed with %u\n", result);
    return 1;
  }
  return 0;
}
