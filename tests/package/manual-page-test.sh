#!/usr/bin/env bash
# The manual page kestrovalde(1) against the tool it was built with: man -l
# renders it without a warning, and it has a section for every command that
# `kestrovalde --help` lists, naming every option and argument that the
# command's own --help lists, and every option of the tool itself.
#   manual-page-test.sh TOOL PAGE.1.gz
set -euo pipefail
tool=${1:?tool} page=${2:?manual page}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "manual-page-test: $*" >&2; exit 1; }

# A wide page keeps option names whole on their lines.
LC_ALL=C MANWIDTH=200 man --warnings -l "$page" >"$work/rendered" 2>"$work/warnings" ||
  { cat "$work/warnings" >&2; fail "man -l $page failed"; }
[ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "man -l warns about $page"; }
# Without the overstrikes of bold text, and tabs as blanks.
col -bx <"$work/rendered" >"$work/page"

# The entries of a help section ("Subcommands:", "Options:", "Positionals:"):
# the first word of each line indented by two spaces, up to the next blank line.
section_entries() {
  awk -v section="$1:" '$0 == section { inside = 1; next }
                         inside && /^$/ { inside = 0 }
                         inside && /^  [^ ]/ { print $1 }'
}
# Option names: -x and --long, from entries such as "-h,--help".
option_names() { tr ',' '\n' | grep -E '^--?[A-Za-z0-9]' || true; }

"$tool" --help >"$work/help"
commands=$(section_entries Subcommands <"$work/help")
[ -n "$commands" ] || { cat "$work/help" >&2; fail "the tool's --help lists no commands"; }

# The page's text of one section or subsection: from its heading (a line of
# its own, indented as man indents it) to the next heading.
page_part() {
  awk -v heading="$1" -v indent="$2" '
    /^[^ ]/ || /^   [^ ]/ { inside = ($0 == indent heading) ; next }
    inside' "$work/page"
}

missing=0
check_names() {
  local where=$1 text=$2 name
  shift 2
  for name in "$@"; do
    # Delimited by blanks, commas or the line's ends: --port is not --ports.
    grep -qE "(^|[ ,])$(sed 's/[.[\*^$]/\\&/g' <<<"$name")([ ,]|$)" <<<"$text" ||
      { echo "manual-page-test: $where names no $name" >&2; missing=1; }
  done
}

options=$(section_entries Options <"$work/help" | option_names)
[ -n "$options" ] || fail "the tool's --help lists no options"
check_names "OPTIONS" "$(page_part OPTIONS '')" $options

for command in $commands; do
  text=$(page_part "$command" '   ')
  [ -n "$text" ] || { echo "manual-page-test: the page has no section for $command" >&2; missing=1; continue; }
  "$tool" "$command" --help >"$work/command-help"
  options=$(section_entries Options <"$work/command-help" | option_names)
  arguments=$(section_entries Positionals <"$work/command-help")
  [ -n "$options" ] || fail "kestrovalde $command --help lists no options"
  check_names "the section for $command" "$text" $options $arguments
  # Its description, the help's first line, whole: the section's text as one
  # line with single blanks, as man fills and justifies it.
  description=$(head -n 1 "$work/command-help")
  grep -qF "$description" <<<"$(tr -s ' \n' '  ' <<<"$text")" ||
    { echo "manual-page-test: the section for $command does not describe it as '$description'" >&2; missing=1; }
done
[ "$missing" -eq 0 ] || fail "$page does not cover the tool's help"
echo "manual-page-test: $(basename "$page") covers the commands" $commands
