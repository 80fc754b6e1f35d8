#!/usr/bin/env bash
# The portable zip holds one folder, Kestrovalde-<version>-win32, with the
# given files in it, each the same as the file it was made from.
#   zip-test.sh ZIP VERSION FILE...
set -euo pipefail
zip=${1:?zip} version=${2:?version}
shift 2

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
echo "zip-test: $(basename "$zip") holds $folder with $# files"
cat "$work/unpacked"
