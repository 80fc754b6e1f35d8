#!/usr/bin/env bash
# Prints the file version of a Windows program's version block, as Windows
# reads it: the four fields of VS_FIXEDFILEINFO's dwFileVersionMS and
# dwFileVersionLS, "1.2.3.0". Prints nothing and fails for a program without
# a version block.
#   pe-file-version.sh PROGRAM
set -euo pipefail
program=${1:?program}
# VS_FIXEDFILEINFO starts with its signature 0xFEEF04BD, little-endian,
# followed by the structure version and then the file version.
perl -0777 -ne '
  if (/\xBD\x04\xEF\xFE.{4}(.{4})(.{4})/s) {
    my ($ms, $ls) = unpack("VV", $1 . $2);
    printf "%d.%d.%d.%d\n", $ms >> 16, $ms & 0xffff, $ls >> 16, $ls & 0xffff;
    $found = 1;
  }
  END { exit($found ? 0 : 1) }' "$program"
