#!/usr/bin/env bash
# The change log has an entry for the version the build carries, dated, and
# it is the newest: a version raised in CMakeLists.txt without its entry, or
# an entry above it for a version not yet raised, fails.
#   changelog-test.sh CHANGELOG VERSION
set -euo pipefail
changelog=${1:?CHANGELOG.md} version=${2:?version}
fail() { echo "changelog-test: $*" >&2; exit 1; }

[ "$(head -n 1 "$changelog")" = "# Changelog" ] || fail "$changelog does not start with '# Changelog'"
# Release headings in Keep a Changelog's form: "## [1.2.3] - 2027-01-31".
releases=$(grep -E '^## \[' "$changelog" | grep -v '^## \[Unreleased\]$') || fail "no release headings"
malformed=$(grep -vE '^## \[[0-9]+\.[0-9]+\.[0-9]+\] - [0-9]{4}-[0-9]{2}-[0-9]{2}$' <<<"$releases" || true)
[ -z "$malformed" ] || fail "headings not of the form '## [X.Y.Z] - YYYY-MM-DD': $malformed"
newest=$(head -n 1 <<<"$releases" | sed -E 's/^## \[([^]]+)\].*/\1/')
[ "$newest" = "$version" ] ||
  fail "the newest entry is $newest, the build's version $version (see the README's version bump)"
echo "changelog-test: the newest entry is $(head -n 1 <<<"$releases")"
