#!/usr/bin/env bash
# The Windows installer under Wine, as an integrator uses it, in a prefix of
# its own whose COM1 is the simulated meter:
#   1. msiexec /i installs Kestrovalde.dll, kestrovalde.exe, LICENSE and the
#      third-party notices and
#      registers the server exactly as DllRegisterServer would at that path;
#      the installed programs carry the version's file version; the host
#      programs create the object by ProgID from the installed DLL and read
#      the meter on COM1; a VBScript under cscript creates it with
#      CreateObject; the installed kestrovalde.exe reads the meter.
#   2. msiexec /x leaves the registry and drive C: as they were before.
#   3. Version N, then N+1 over it: one installation, one registration, and
#      the DLL and the tool are N+1's; a repair (what msiexec /fa does, by
#      MSI_REPAIR) leaves them so, and puts them back when they were replaced
#      by N's or removed; N over N+1 is refused; removing N+1 leaves nothing.
#
#   installer-test.sh PREFIX MAKE_PREFIX NATIVE_TOOL VERSION MSI DLL TOOL_EXE
#                     LICENSE NEXT_VERSION NEXT_MSI NEXT_DLL NEXT_TOOL_EXE
#                     HOST_TESTS COM1_HOST VBS MSI_REPAIR NOTICES
# DLL and TOOL_EXE are the files MSI holds, NEXT_DLL and NEXT_TOOL_EXE the
# ones NEXT_MSI holds.
set -eu
prefix=$1 make_prefix=$2 native=$3
version=$4 msi=$5 dll=$6 tool=$7 license=$8
next_version=$9 next_msi=${10} next_dll=${11} next_tool=${12}
host_tests=${13} com1_host=${14} vbs=${15} msi_repair=${16} notices=${17}
version_block=$(dirname "$0")/../package/pe-file-version.sh
. "$(dirname "$0")/com1-meter.sh"

# A new prefix each run: an installation that an earlier run left behind
# would be part of "before".
if [ -e "$prefix" ]; then
  [ -f "$prefix/system.reg" ] || { echo "installer-test: $prefix is no Wine prefix" >&2; exit 1; }
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w
  rm -rf "$prefix"
fi
com1_meter_start "$prefix" "$make_prefix" "$native"

clsid='{E0716AB0-2FE3-4687-8B47-5654EF197D85}'
progid=Kestrovalde.MBus
folder="$WINEPREFIX/drive_c/Program Files/Kestrovalde"
windows_folder='C:\Program Files\Kestrovalde'
installed_dll="$windows_folder\\Kestrovalde.dll"
installed_tool="$windows_folder\\kestrovalde.exe"

step() { echo "--- $*"; }
fail() { echo "installer-test: $*" >&2; exit 1; }

# The COM registration in HKLM\Software\Classes, one sorted line per value:
# key, name, type, value.
registration() {
  local key
  for key in "CLSID\\$clsid" "$progid"; do
    wine reg query "HKLM\\Software\\Classes\\$key" /s </dev/null 2>/dev/null | tr -d '\r' |
      awk '/^HKEY/ { key = $0; print key; next }
           /^    / { sub(/^    /, ""); n = index($0, "    ");
                     rest = substr($0, n + 4); m = index(rest, "    ");
                     print key "\t" substr($0, 1, n - 1) "\t" \
                           (m ? substr(rest, 1, m - 1) "\t" substr(rest, m + 4) : rest) }'
  done | sort
}
# Everything Wine keeps: the machine's and the user's registry, and every
# file and folder of drive C: (the installer's own cache included).
snapshot() {
  local name=$1 hive
  for hive in HKLM HKCU; do
    wine reg export "$hive" "$work/$name.$hive.reg" /y </dev/null >"$work/log" 2>&1 ||
      { cat "$work/log" >&2; fail "reg export $hive failed"; }
    iconv -f UTF-16LE -t UTF-8 "$work/$name.$hive.reg" | tr -d '\r' >"$work/$name.$hive.txt"
  done
  (cd "$WINEPREFIX/drive_c" && find . | sort) >"$work/$name.files"
}
same_as_before() {
  local what=$1 changed=0 part
  snapshot after
  for part in HKLM.txt HKCU.txt files; do
    if ! diff -u "$work/before.$part" "$work/after.$part" >"$work/diff"; then
      head -n 60 "$work/diff" >&2
      changed=1
    fi
  done
  [ "$changed" -eq 0 ] || fail "$what left the changes above"
}
msiexec() {
  local status=0
  wine msiexec "$@" /qn </dev/null >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  return "$status"
}
# Runs a program with KV_MODULE naming the installed DLL.
host() { KV_MODULE=$installed_dll run wine "$@"; }
script_creates_object() { run wine cscript //nologo "$(windows_path "$vbs")"; }
installed_products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null |
    tr -d '\r' | awk '/^HKEY/ { key = $0 } /^    DisplayName    REG_SZ    Kestrovalde$/ { print key }'
}
display_version() {
  wine reg query "$1" /v DisplayVersion </dev/null | tr -d '\r' |
    sed -n 's/^    DisplayVersion    REG_SZ    //p'
}

step "what DllRegisterServer writes for a DLL in $windows_folder"
mkdir -p "$folder"
cp "$dll" "$folder/Kestrovalde.dll"
run wine regsvr32 /s "$installed_dll"
registration >"$work/self-registration"
tab=$'\t'
grep -qF "\\InprocServer32${tab}(Default)${tab}REG_SZ${tab}$installed_dll" "$work/self-registration" ||
  { cat "$work/self-registration"; fail "regsvr32 registered no server at $installed_dll"; }
run wine reg delete "HKLM\\Software\\Classes\\CLSID\\$clsid" /f
run wine reg delete "HKLM\\Software\\Classes\\$progid" /f
rm -rf "$folder"
[ -z "$(registration)" ] || fail "the registration of regsvr32 is still there"

step "before installing, CreateObject(\"$progid\") fails"
# Wine registers the script host's own classes when it first runs; that
# happens here, before the snapshot.
status=0
script_creates_object || status=$?
[ "$status" -eq 1 ] || fail "the script exited $status, not 1"
# A Windows that has seen an installation has Windows Installer's cache
# folder and the empty roots of its database; Wine makes them at the first
# installation in a prefix and keeps them.
mkdir -p "$WINEPREFIX/drive_c/windows/Installer"
installer='HKLM\Software\Microsoft\Windows\CurrentVersion\Installer'
for key in 'HKLM\Software\Classes\Installer\Features' \
           'HKLM\Software\Classes\Installer\Products' \
           'HKLM\Software\Classes\Installer\UpgradeCodes' \
           "$installer\\UpgradeCodes" \
           "$installer\\UserData\\S-1-5-18\\Components" \
           "$installer\\UserData\\S-1-5-18\\Products"; do
  wine reg add "$key" /f </dev/null >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "reg add $key"; }
done
snapshot before

# installed_as VERSION DLL TOOL_EXE: the installation folder holds exactly
# the DLL, the tool, the licence and the notices, these files, and both programs carry
# VERSION's file version.
installed_as() {
  local version=$1 dll=$2 tool=$3 name
  (cd "$folder" && find . | LC_ALL=C sort) >"$work/installed"
  printf '%s\n' . ./Kestrovalde.dll ./LICENSE ./THIRD-PARTY-NOTICES.txt ./kestrovalde.exe |
    LC_ALL=C sort |
    diff -u - "$work/installed" || fail "the installation folder holds other files than these"
  cmp "$dll" "$folder/Kestrovalde.dll" || fail "the installed DLL is not version $version's"
  cmp "$tool" "$folder/kestrovalde.exe" || fail "the installed tool is not version $version's"
  cmp "$license" "$folder/LICENSE" || fail "the installed LICENSE is not the licence"
  cmp "$notices" "$folder/THIRD-PARTY-NOTICES.txt" || fail "the installed notices are not the ones built"
  for name in Kestrovalde.dll kestrovalde.exe; do
    [ "$("$version_block" "$folder/$name")" = "$version.0" ] ||
      fail "the installed $name has the file version $("$version_block" "$folder/$name"), not $version.0"
  done
}
tool_version_is() {
  run wine "$installed_tool" --version
  [ "$(tr -d '\r' <"$work/out")" = "kestrovalde $1" ] || fail "the installed tool is not version $1"
}

step "msiexec /i $(basename "$msi")"
msiexec /i "$(windows_path "$msi")" || fail "msiexec /i exited $?"
installed_as "$version" "$dll" "$tool"
registration >"$work/msi-registration"
diff -u "$work/self-registration" "$work/msi-registration" ||
  fail "the installer registers the server otherwise than DllRegisterServer"
cat "$work/msi-registration"

step "the host creates the object by ProgID from the installed DLL"
host "$host_tests"
host "$com1_host"
step "cscript: CreateObject(\"$progid\")"
script_creates_object
tr -d '\r' <"$work/out" | grep -qx 'created Object' || fail "the script printed no 'created Object'"
step "the installed kestrovalde.exe"
com1_tool_read "$installed_tool"
tool_version_is "$version"

step "msiexec /x $(basename "$msi")"
msiexec /x "$(windows_path "$msi")" || fail "msiexec /x exited $?"
same_as_before "uninstalling"
status=0
script_creates_object || status=$?
[ "$status" -eq 1 ] || fail "CreateObject after uninstalling: the script exited $status, not 1"

step "version $version, then $next_version over it"
msiexec /i "$(windows_path "$msi")" || fail "msiexec /i of $version exited $?"
msiexec /i "$(windows_path "$next_msi")" || fail "msiexec /i of $next_version exited $?"
products=$(installed_products)
[ "$(wc -l <<<"$products")" -eq 1 ] && [ -n "$products" ] ||
  fail "installed products named Kestrovalde: [$products], not one"
[ "$(display_version "$products")" = "$next_version" ] ||
  fail "the installed product is version $(display_version "$products")"
registration >"$work/upgrade-registration"
diff -u "$work/self-registration" "$work/upgrade-registration" ||
  fail "after the upgrade the registration differs"
installed_as "$next_version" "$next_dll" "$next_tool"
tool_version_is "$next_version"
KV_MODULE_VERSION=$next_version host "$host_tests"
script_creates_object

# The product code is the last part of the uninstall key's name. Wine's
# msiexec does not carry out /fa; msi_repair makes its call.
product_code=${products##*\\}
repair() { run wine "$msi_repair" "$product_code" "$1" || fail "the repair /f$1 failed"; }
step "a repair (msiexec /fa $product_code) keeps version $next_version's files"
repair a
installed_as "$next_version" "$next_dll" "$next_tool"
# Windows Installer's default repair replaces a file only if it is missing or
# older than the File table's version says: a version there that is not the
# upgrade's leaves version N's DLL in place. (Windows also keeps a versioned
# file that the table lists without a version; Wine replaces that one by its
# hash all the same, so msi-test checks the table itself.)
step "a repair of missing and older files (/fomus) over version $version's DLL and no tool"
cp "$dll" "$folder/Kestrovalde.dll"
rm "$folder/kestrovalde.exe"
repair omus
installed_as "$next_version" "$next_dll" "$next_tool"
step "a repair of every file (/fa) over version $version's DLL and no tool"
cp "$dll" "$folder/Kestrovalde.dll"
rm "$folder/kestrovalde.exe"
repair a
installed_as "$next_version" "$next_dll" "$next_tool"
tool_version_is "$next_version"
[ "$(installed_products)" = "$products" ] || fail "the repair changed the installation"
registration >"$work/repair-registration"
diff -u "$work/self-registration" "$work/repair-registration" || fail "after the repair the registration differs"

step "version $version over $next_version is refused"
status=0
msiexec /i "$(windows_path "$msi")" || status=$?
[ "$status" -ne 0 ] || fail "installing the older version over the newer one succeeded"
cmp "$next_dll" "$folder/Kestrovalde.dll" || fail "the refused downgrade replaced the DLL"
[ "$(installed_products)" = "$products" ] || fail "the refused downgrade changed the installation"

step "msiexec /x $(basename "$next_msi")"
msiexec /x "$(windows_path "$next_msi")" || fail "msiexec /x of $next_version exited $?"
same_as_before "uninstalling the upgraded installation"
echo "installer-test: installed, used, upgraded, repaired and removed without a trace"
