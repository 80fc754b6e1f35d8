#!/usr/bin/env bash
# Writes the manual page kestrovalde(1) from the built tool's own help: every
# command its --help lists, and for each the description, usage, arguments
# and options its `COMMAND --help` prints. Run at build time, so the page
# names what the tool accepts and cannot fall behind it.
#   manual-page.sh TOOL VERSION CHANGELOG OUTPUT.1.gz
# The page's date is this version's in CHANGELOG, when it has one.
set -euo pipefail
tool=${1:?tool} version=${2:?version} changelog=${3:?changelog} output=${4:?output}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CLI11's help as records, one a line, fields split by tabs:
#   description TEXT | usage TEXT | entry SECTION NAME DESCRIPTION
# An entry is "  NAME", padded to the description column, then its
# description; a name that reaches the column puts the description on the
# next line, indented to the column, as are a description's further lines.
# The column is where the first entry's description starts. A long name can
# have a blank just before the column too ("--manufacturer TEXT:ABC=KVD
# Excludes: --meter"): an entry line followed by an indented one is taken as
# a name alone.
help_records() {
  "$tool" "$@" --help | awk '
    function flush() {
      if (name != "") print "entry\t" section "\t" name "\t" text
      name = ""; text = ""; whole = ""; continued = 0
    }
    function trim(s) { gsub(/^ +| +$/, "", s); return s }
    !usage_seen && /^Usage: / {
      usage_seen = 1
      line = $0
      sub(/^Usage: [^ ]+/, "kestrovalde", line)
      print "usage\t" line
      next
    }
    !usage_seen { if ($0 != "") print "description\t" $0; next }
    /^$/ { flush(); next }
    /^[A-Za-z][A-Za-z ]*:$/ { flush(); section = substr($0, 1, length($0) - 1); next }
    column == 0 && match($0, /^  [^ ]([^ ]| [^ ])*  +/) { column = RLENGTH }
    column > 0 && substr($0, 1, column) ~ /^ +$/ && length($0) > column {
      if (!continued) { name = whole; text = "" }
      continued = 1
      text = text (text == "" ? "" : " ") substr($0, column + 1)
      next
    }
    /^  [^ ]/ {
      flush()
      whole = trim($0)
      if (column > 0 && length($0) > column && substr($0, column, 1) == " ") {
        name = trim(substr($0, 1, column)); text = substr($0, column + 1)
      } else {
        name = trim($0)
      }
      next
    }
    { print "manual-page: cannot read this help line: " $0 > "/dev/stderr"; failed = 1 }
    END { flush(); exit failed }
  '
}

help_records >"$work/tool"
commands=$(awk -F'\t' '$1 == "entry" && $2 == "Subcommands" { print $3 }' "$work/tool")
[ -n "$commands" ] || { echo "manual-page: $tool --help lists no commands" >&2; exit 1; }
for command in $commands; do
  { printf 'command\t%s\n' "$command"; help_records "$command"; } >>"$work/commands"
done

escaped_version=${version//./\\.}
date=$(sed -n "s/^## \[$escaped_version\] - \([0-9-]*\).*/\1/p" "$changelog" | head -n 1)

# Records to roff. Text is escaped for roff: backslashes, and the hyphens of
# options (and minus signs) as \- so that they can be copied from the page.
render() {
  awk -F'\t' -v version="$version" -v date="$date" -v part="$1" '
    function roff(s,   out, i, c, option, before) {
      out = ""; option = 0; before = " "
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "-" && (option || before !~ /[A-Za-z0-9]/)) { option = 1; out = out "\\-" }
        else {
          if (c !~ /[A-Za-z0-9-]/) option = 0
          out = out (c == "\\" ? "\\e" : c)
        }
        before = c
      }
      return out
    }
    # A line of text; one that starts with a dot or quote would be a request.
    function text(s) { if (s ~ /^[.\047]/) s = "\\&" s; print s }
    # The first word of an entry (the option names or the argument) in bold,
    # the rest (type, default, relations) in italics.
    function entry(name, description,   first, rest) {
      first = name; rest = ""
      if (index(name, " ")) { first = substr(name, 1, index(name, " ") - 1); rest = substr(name, index(name, " ") + 1) }
      gsub(/,/, ", ", first)
      print ".TP"
      text("\\fB" roff(first) "\\fR" (rest == "" ? "" : " \\fI" roff(rest) "\\fR"))
      if (description != "") text(roff(description))
    }
    # "kestrovalde [COMMAND] ARGUMENTS": the program and command in bold.
    function usage(line,   words, count, bold, rest) {
      count = split(line, words, " ")
      bold = words[1]
      if (count > 1 && words[2] ~ /^[a-z]/) bold = bold " " words[2]
      rest = substr(line, length(bold) + 2)
      print ".br"
      text("\\fB" roff(bold) "\\fR " roff(rest))
    }
    part == "head" && $1 == "description" && !named {
      named = 1
      summary = $2
      sub(/^kestrovalde +- +/, "", summary)
      print ".TH KESTROVALDE 1 \"" date "\" \"kestrovalde " version "\" \"User Commands\""
      # No hyphenation: paths and option names stay whole.
      print ".nh"
      print ".SH NAME"
      text("kestrovalde \\- " roff(summary))
    }
    part == "synopsis" && $1 == "usage" { usage($2) }
    part == "options" && $1 == "entry" && $2 == "Options" { entry($3, $4) }
    part == "commands" && $1 == "command" { print ".SS " $2; described = 0 }
    part == "commands" && $1 == "description" {
      if (!described) print ".PP"
      described = 1
      text(roff($2))
    }
    part == "commands" && $1 == "usage" { print ".PP"; usage($2) }
    part == "commands" && $1 == "entry" { entry($3, $4) }
  '
}

{
  render head <"$work/tool"
  echo ".SH SYNOPSIS"
  render synopsis <"$work/tool"
  render synopsis <"$work/commands"
  cat <<'EOF'
.SH DESCRIPTION
.B kestrovalde
reads M\-Bus heat meters (EN 13757\-2, EN 13757\-3) over a serial line through
the Kestrovalde driver library, as a host program does: it loads
.I libkestrovalde.so
(on Windows
.IR Kestrovalde.dll )
from its own folder, or from where the library's COM registration says, and
drives it through its class factory and the IDeviceDriver interface.
It also decodes reply telegrams, finds the meters on a line and serves
simulated meters.
.PP
Each command below takes the options listed with it;
.B kestrovalde
.I command
.B \-\-help
prints them as well.
.SH OPTIONS
EOF
  render options <"$work/tool"
  echo ".SH COMMANDS"
  render commands <"$work/commands"
  cat <<'EOF'
.SH EXIT STATUS
.TP
.B 0
The command did what it was asked.
.TP
.B 1
It could not: a meter that was not read, a port that did not open, a reply
that does not decode, a failed soak run.
.TP
.B 2
Bad arguments; every error line starts with
.BI "kestrovalde " command :\c
\&.
.SH ENVIRONMENT
.TP
.B KESTROVALDE_COM\fIn\fP
On Linux the driver opens the port COM\fIn\fR as /dev/ttyS\fIn\-1\fR unless
this variable names another path.
.TP
.B XDG_CONFIG_HOME
On Linux the COM registration that
.B register
writes is kept in
.IR $XDG_CONFIG_HOME/kestrovalde/com\-classes ,
or
.I ~/.config/kestrovalde/com\-classes
without it.
.SH AUTHORS
The Kestrovalde authors.
EOF
} >"$work/page.1"

mkdir -p "$(dirname "$output")"
gzip -9 -n -c "$work/page.1" >"$output.tmp"
mv "$output.tmp" "$output"
