#!/usr/bin/env bash
# The portable zip holds one folder, Kestrovalde-<version>-win32, with the
# given files in it, each the same as the file it was made from; its programs
# (.dll, .exe) are stripped, and it holds the licence and the notices of
# the runtime parts linked into them.
#   zip-test.sh NM ZIP VERSION FILE...
set -euo pipefail
nm=${1:?nm} zip=${2:?zip} version=${3:?version}
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="Kestrovalde-$version-win32"
(cd "$work" && cmake -E tar xf "$zip")
{
  echo "$folder"
  for file in "$@"; do echo "$folder/$(basename "$file")"; done
} | sort >"$work/expected"
(cd "$work" && find "$folder" | sort) >"$work/unpacked"
diff -u "$work/expected" "$work/unpacked" || { echo "zip-test: $(basename "$zip") holds other files" >&2; exit 1; }
for file in "$@"; do
  cmp "$file" "$work/$folder/$(basename "$file")" ||
    { echo "zip-test: $(basename "$file") in the zip is not the one built" >&2; exit 1; }
done
for document in LICENSE THIRD-PARTY-NOTICES.txt; do
  [ -f "$work/$folder/$document" ] || { echo "zip-test: $(basename "$zip") holds no $document" >&2; exit 1; }
done
for program in "$work/$folder"/*.dll "$work/$folder"/*.exe; do
  symbols=$("$nm" "$program" 2>&1 || true)
  [[ $symbols == *"no symbols"* ]] ||
    { echo "zip-test: $(basename "$program") in the zip is not stripped" >&2; exit 1; }
done
echo "zip-test: $(basename "$zip") holds $folder with $# files"
cat "$work/unpacked"
