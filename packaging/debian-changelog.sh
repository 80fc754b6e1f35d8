#!/usr/bin/env bash
# Writes the Debian package's changelog.gz from CHANGELOG.md: a native
# package's change log is in Debian's format, one entry per released version,
# newest first, each closed by its maintainer and date. The entries hold the
# text of CHANGELOG.md's release sections (not what is still unreleased),
# refilled to lines of at most 80 characters.
#   debian-changelog.sh CHANGELOG PACKAGE MAINTAINER OUTPUT.gz
set -euo pipefail
changelog=${1:?CHANGELOG.md} package=${2:?package} maintainer=${3:?maintainer} output=${4:?output}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Markdown to Debian entries: "### Added" becomes a line of its own, a list
# item "- " a "* " item, a nested "  - " a "- " item below it; each item and
# paragraph is refilled within its indent.
awk -v package="$package" -v maintainer="$maintainer" '
  function flush(   words, count, i, line, room) {
    if (paragraph == "") return
    count = split(paragraph, words, " ")
    line = lead
    room = 80
    for (i = 1; i <= count; i++) {
      if (line != lead && length(line) + 1 + length(words[i]) > room) {
        print line
        line = hang
      }
      line = line (line == lead || line == hang ? "" : " ") words[i]
    }
    print line
    paragraph = ""
    changes = 1
  }
  function close_entry(   command, stamp) {
    flush()
    if (version == "") return
    command = "date -u -R -d " date
    command | getline stamp
    close(command)
    if (stamp == "") { print "debian-changelog: no date " date > "/dev/stderr"; exit 1 }
    print ""
    print " -- " maintainer "  " stamp
    printed = 1
  }
  /^## \[Unreleased\]/ { close_entry(); version = ""; skipping = 1; next }
  /^## \[/ {
    close_entry()
    if (printed) print ""
    skipping = 0
    version = $2; gsub(/[][]/, "", version)
    date = $4
    if (version !~ /^[0-9]+\.[0-9]+\.[0-9]+$/ || date !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
      print "debian-changelog: cannot read the heading: " $0 > "/dev/stderr"; exit 1
    }
    print package " (" version ") unstable; urgency=medium"
    print ""
    changes = 0
    next
  }
  version == "" || skipping { next }
  /^$/ { flush(); next }
  /^### / {
    flush()
    if (changes) print ""
    lead = "  "; hang = "  "; paragraph = substr($0, 5) ":"; flush()
    next
  }
  /^- / { flush(); lead = "  * "; hang = "    "; paragraph = substr($0, 3); next }
  /^  - / { flush(); lead = "    - "; hang = "      "; paragraph = substr($0, 5); next }
  /^ +[^ ]/ { sub(/^ +/, ""); paragraph = paragraph " " $0; next }
  { flush(); lead = "  "; hang = "  "; paragraph = $0 }
  END { close_entry(); if (!printed) { print "debian-changelog: no released version" > "/dev/stderr"; exit 1 } }
' "$changelog" >"$work/changelog"

mkdir -p "$(dirname "$output")"
gzip -9 -n -c "$work/changelog" >"$output.tmp"
mv "$output.tmp" "$output"
