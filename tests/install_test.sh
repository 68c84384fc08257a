#!/usr/bin/env bash
# cmake --install puts the four programs and their manual pages in place,
# and the pages format without a warning. Argument: the build folder.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for p in voltmeter voltmeter-sim devtest devtest-sim; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p missing"
  page="$prefix/share/man/man1/$p.1"
  [ -f "$page" ] || { fail "man page $p.1 missing"; continue; }
  out=$(cd "$prefix/share/man" && LC_ALL=C.UTF-8 groff -man -ww -Tutf8 -s "man1/$p.1" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "$p.1: $out"
  text=$(cd "$prefix/share/man" && LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou -s "man1/$p.1" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION KEYS "EXIT STATUS" "REACHING A REAL PORT" FILES; do
    grep -q "^$section" <<<"$text" || fail "$p.1 has no $section"
  done
done
[ "$failures" -eq 0 ] && echo "all passed" || exit 1
