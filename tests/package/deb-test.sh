#!/usr/bin/env bash
# The Debian package as an administrator installs it: CPack builds it from
# this build's install rules, dpkg installs it into a scratch root, the
# installed tool reads the built-in simulated meter through the installed
# libkestrovalde.so, and dpkg removes it again.
#   deb-test.sh CPACK CPACK_CONFIG VERSION
set -euo pipefail
cpack=${1:?cpack} config=${2:?CPackConfig.cmake} version=${3:?version}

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

step "contents"
dpkg -c "$deb"
# dpkg -c: mode owner size date time path [-> target]
dpkg -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/listed"
link=$(dpkg -c "$deb" | awk '$6 == "./usr/bin/kestrovalde" && $7 == "->" { print $8 }')
[ -n "$link" ] || fail "/usr/bin/kestrovalde is no symbolic link"
tool=$(cd / && realpath -m "/usr/bin/$link")
folder=$(dirname "$tool")
for path in /usr/bin/kestrovalde "$tool" "$folder/libkestrovalde.so" /usr/share/doc/kestrovalde/README.md; do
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
