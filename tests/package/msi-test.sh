#!/usr/bin/env bash
# The installer's tables and files as msitools read them: its File table
# names Kestrovalde.dll and kestrovalde.exe with the version of their version
# blocks, VERSION.0, and LICENSE and the third-party notices unversioned; the
# versioned files have no row in MsiFileHash (the table is for unversioned
# files only); the files it holds are the stripped programs given, the
# licence and the notices.
#   msi-test.sh NM MSI VERSION DLL TOOL_EXE LICENSE NOTICES
set -euo pipefail
nm=${1:?nm} msi=${2:?msi} version=${3:?version} dll=${4:?dll} tool=${5:?tool} license=${6:?LICENSE}
notices=${7:?NOTICES}
here=$(dirname "$0")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "msi-test: $*" >&2; exit 1; }
step() { echo "--- $*"; }

step "the File table"
# msiinfo export: a header of three lines, then File, Component_, FileName,
# FileSize, Version, Language, Attributes, Sequence, split by tabs.
msiinfo export "$msi" File | tr -d '\r' >"$work/File"
cat "$work/File"
# file_row FILE_NAME: the row naming FILE_NAME; fails without one.
file_row() {
  awk -F'\t' -v name="$1" 'NR > 3 && $3 == name { print; found = 1 } END { exit(found ? 0 : 1) }' \
    "$work/File"
}
for program in "$dll" "$tool"; do
  name=$(basename "$program")
  row=$(file_row "$name") || fail "the File table has no row for $name"
  block=$("$here/pe-file-version.sh" "$program") || fail "$name has no version block"
  [ "$block" = "$version.0" ] || fail "$name's version block says $block, not $version.0"
  [ "$(cut -f 5 <<<"$row")" = "$block" ] ||
    fail "the File table gives $name the version '$(cut -f 5 <<<"$row")', its version block $block"
  [ "$(cut -f 6 <<<"$row")" = 1033 ] || fail "the File table gives $name the language '$(cut -f 6 <<<"$row")'"
done
for name in LICENSE "$(basename "$notices")"; do
  row=$(file_row "$name") || fail "the File table has no row for $name"
  [ -z "$(cut -f 5 <<<"$row")" ] || fail "the File table gives $name a version"
done

step "MsiFileHash"
msiinfo export "$msi" MsiFileHash | tr -d '\r' >"$work/MsiFileHash"
key() { file_row "$1" | cut -f 1; }
hashed=$(awk -F'\t' 'NR > 3 { print $1 }' "$work/MsiFileHash")
for name in "$(basename "$dll")" "$(basename "$tool")"; do
  if grep -qxF "$(key "$name")" <<<"$hashed"; then fail "MsiFileHash has a row for the versioned $name"; fi
done
for name in LICENSE "$(basename "$notices")"; do
  grep -qxF "$(key "$name")" <<<"$hashed" || fail "MsiFileHash has no row for $name"
done

step "the files it holds"
msiextract -C "$work/files" "$msi" >"$work/extracted"
cat "$work/extracted"
[ "$(wc -l <"$work/extracted")" -eq 4 ] ||
  fail "the installer holds other files than the DLL, the tool, LICENSE and the notices"
for file in "$dll" "$tool" "$license" "$notices"; do
  name=$(basename "$file")
  path=$(grep -E "(^|/)$name\$" "$work/extracted") || fail "the installer holds no $name"
  cmp "$file" "$work/files/$path" || fail "$name in the installer is not the one given"
done
for program in "$dll" "$tool"; do
  symbols=$("$nm" "$program" 2>&1 || true)
  [[ $symbols == *"no symbols"* ]] || fail "$(basename "$program") is not stripped: $(head -n 3 <<<"$symbols")"
done
echo "msi-test: $(basename "$msi") holds the stripped programs at version $version.0 and the licence"
