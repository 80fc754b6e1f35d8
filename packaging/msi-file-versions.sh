#!/usr/bin/env bash
# Gives the programs in an installer built by wixl their file version in the
# File table, which wixl leaves empty: without it Windows Installer treats
# them as unversioned files and, on a repair or a later installation, decides
# by their hash and dates whether to replace them. Versioned files keep no row
# in MsiFileHash, which is for unversioned files only.
#   msi-file-versions.sh MSI VERSION LANGUAGE FILE_KEY...
# VERSION is the four-field version of the files' version blocks, LANGUAGE
# their language (decimal).
set -euo pipefail
msi=${1:?msi} version=${2:?version} language=${3:?language}
shift 3
[ $# -gt 0 ] || { echo "msi-file-versions: no file keys" >&2; exit 2; }
queries=()
for key in "$@"; do
  queries+=(-q "UPDATE \`File\` SET \`Version\` = '$version', \`Language\` = '$language' WHERE \`File\` = '$key'"
            -q "DELETE FROM \`MsiFileHash\` WHERE \`File_\` = '$key'")
done
msibuild "$msi" "${queries[@]}"
