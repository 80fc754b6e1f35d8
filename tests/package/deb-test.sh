#!/usr/bin/env bash
# The Debian package as an administrator installs it: CPack builds it from
# this build's install rules, lintian finds no error in it, it holds the
# licence as its copyright file, a change log of Debian's form, stripped
# programs and the manual page, dpkg installs it into a scratch root, the
# installed tool reads the built-in simulated meter through the installed
# libkestrovalde.so, and dpkg removes it again.
#   deb-test.sh CPACK CPACK_CONFIG VERSION LICENSE
set -euo pipefail
cpack=${1:?cpack} config=${2:?CPackConfig.cmake} version=${3:?version} license=${4:?LICENSE}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb-test: $*" >&2; exit 1; }
step() { echo "--- $*"; }

step "cpack"
"$cpack" --config "$config" -B "$work/out" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/kestrovalde_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$work/out" >&2; fail "no kestrovalde_${version}_${arch}.deb"; }

step "control fields"
for field in "Package kestrovalde" "Version $version" "Architecture $arch"; do
  set -- $field
  [ "$(dpkg-deb -f "$deb" "$1")" = "$2" ] || fail "$1 is $(dpkg-deb -f "$deb" "$1"), not $2"
done
# Every dependency is one this machine, where the programs were built and
# run, satisfies.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package names no dependencies"
IFS=, read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  if [[ $entry =~ ^\ *([^ ]+)(\ \((<<|<=|=|>=|>>)\ ([^\)]+)\))?\ *$ ]]; then
    name=${BASH_REMATCH[1]} relation=${BASH_REMATCH[3]} wanted=${BASH_REMATCH[4]}
  else
    fail "cannot read the dependency '$entry'"
  fi
  have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$name is not installed here"
  [ -z "$relation" ] || dpkg --compare-versions "$have" "$relation" "$wanted" ||
    fail "$name $have here does not satisfy $entry"
done

step "lintian"
# Errors fail; warnings and other tags are shown.
lintian --fail-on error --display-level '>=pedantic' "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian" >&2; fail "lintian reports errors"; }
grep -v '^running with root privileges' "$work/lintian" || true

step "contents"
dpkg -c "$deb"
# dpkg -c: mode owner size date time path [-> target]
dpkg -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/listed"
link=$(dpkg -c "$deb" | awk '$6 == "./usr/bin/kestrovalde" && $7 == "->" { print $8 }')
[ -n "$link" ] || fail "/usr/bin/kestrovalde is no symbolic link"
tool=$(cd / && realpath -m "/usr/bin/$link")
folder=$(dirname "$tool")
doc=/usr/share/doc/kestrovalde
page=/usr/share/man/man1/kestrovalde.1.gz
for path in /usr/bin/kestrovalde "$tool" "$folder/libkestrovalde.so" "$doc/README.md" \
            "$doc/copyright" "$doc/changelog.gz" "$page"; do
  grep -qx "$path" "$work/listed" || fail "the package holds no $path"
done
grep -v '^/usr\(/\|$\)' "$work/listed" && fail "the package holds files outside /usr"

step "dpkg --root: install"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# The scratch root has no packages: the dependencies were checked above.
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --log=/dev/null "$@"; }
dpkg_root -i "$deb" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg -i failed"; }
(cd "$root" && find . -path ./var -prune -o -print | sed 's|^\.||' | grep -v '^$' | sort) >"$work/installed"
diff -u "$work/listed" "$work/installed" || fail "what dpkg installed differs from what dpkg -c lists"
[ -x "$root$tool" ] || fail "$tool is not executable"

step "the programs are stripped"
for program in "$tool" "$folder/libkestrovalde.so"; do
  sections=$(readelf -S -W "$root$program" | awk '$1 ~ /^\[/ { sub(/^\[ *[0-9]+\] */, ""); print $1 }')
  [ -n "$sections" ] || fail "readelf lists no sections of $program"
  if grep -E '^\.(symtab|debug_)' <<<"$sections"; then fail "$program is not stripped"; fi
done

step "the copyright file is LICENSE in Debian's machine-readable form"
copyright=$root$doc/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not start with the format's Format field"
holder=$(sed -n 's/^Copyright (c) //p' "$license")
[ -n "$holder" ] || fail "LICENSE has no line 'Copyright (c) ...'"
grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file does not name 'Copyright: $holder'"
# The licence's terms: LICENSE after its copyright line, and the paragraph of
# "License: Expat" with its one-space indent and " ." for an empty line.
sed -n '/^Copyright (c) /,$p' "$license" | sed '1d' | sed '/./,$!d' >"$work/terms.expected"
awk '/^License: Expat$/ { inside = 1; next }
     inside && /^ / { line = substr($0, 2); print (line == "." ? "" : line); next }
     inside { exit }' "$copyright" >"$work/terms.installed"
[ -s "$work/terms.installed" ] || fail "the copyright file has no License: Expat paragraph with its text"
diff -u "$work/terms.expected" "$work/terms.installed" || fail "the copyright file's terms are not LICENSE's"

step "the change log is Debian's, newest entry this version"
zcat "$root$doc/changelog.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version) ||
  fail "dpkg-parsechangelog cannot read $doc/changelog.gz"
[ "$logged" = "$version" ] || fail "the change log's newest entry is $logged, not $version"

step "man -l renders the installed manual page"
LC_ALL=C MANWIDTH=80 man --warnings -l "$root$page" >"$work/page.txt" 2>"$work/page.err" ||
  { cat "$work/page.err" >&2; fail "man -l $page failed"; }
[ ! -s "$work/page.err" ] || { cat "$work/page.err" >&2; fail "man -l warns about $page"; }
grep -q '^ *kestrovalde - ' "$work/page.txt" || { head -n 20 "$work/page.txt" >&2; fail "$page names no 'kestrovalde - ...'"; }

step "the installed tool reads the built-in meter"
export XDG_CONFIG_HOME="$work/config"  # no registration to fall back on
out=$("$root/usr/bin/kestrovalde" --version)
[ "$out" = "kestrovalde $version" ] || fail "--version printed '$out'"
"$root/usr/bin/kestrovalde" info >"$work/info" 2>&1 || { cat "$work/info" >&2; fail "kestrovalde info failed"; }
grep -qx "library  *$root$folder/libkestrovalde.so" "$work/info" ||
  { cat "$work/info" >&2; fail "the tool did not load the installed libkestrovalde.so"; }
status=0
"$root/usr/bin/kestrovalde" read --json >"$work/read.json" 2>"$work/read.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/read.json" "$work/read.err" >&2; fail "kestrovalde read exited $status"; }
for register in PARA0 PARA23 Time0 Time7; do
  grep -q "\"register\":\"$register\",\"\(value\|text\)\"" "$work/read.json" ||
    { cat "$work/read.json" >&2; fail "$register missing from the reading"; }
done
if grep -q '"error"' "$work/read.json"; then cat "$work/read.json" >&2; fail "a register failed"; fi

step "dpkg --root: remove"
dpkg_root -r kestrovalde >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg -r failed"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | sed 's|^\.||' | grep -v '^$' || true)
[ -z "$left" ] || fail "dpkg -r left: $left"
echo "deb-test: $(basename "$deb") installed, read the meter, removed without a trace"
