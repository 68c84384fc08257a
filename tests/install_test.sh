#!/usr/bin/env bash
# cmake --install puts the four programs, their manual pages (gzipped, the
# -sim pages as links to the others), the package's documents and the
# drivers to load at boot in place, and the pages format without a
# warning; make uninstall takes it all away again. Argument: the build
# folder.
set -u
build=$1
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for p in voltmeter voltmeter-sim devtest devtest-sim; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p missing"
  page="$prefix/share/man/man1/$p.1.gz"
  [ -f "$page" ] || { fail "man page $p.1.gz missing"; continue; }
  out=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -Tutf8 2>&1 >/dev/null)
  [ -z "$out" ] || fail "$p.1: $out"
  text=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION KEYS "EXIT STATUS" "REACHING A REAL PORT" FILES; do
    grep -q "^$section" <<<"$text" || fail "$p.1 has no $section"
  done
done
for p in voltmeter devtest; do
  [ "$(readlink "$prefix/share/man/man1/$p-sim.1.gz")" = "$p.1.gz" ] || fail "$p-sim.1.gz is no link to $p.1.gz"
done
for f in copyright changelog.Debian.gz; do
  [ -f "$prefix/share/doc/qjx-tools/$f" ] || fail "doc/qjx-tools/$f missing"
done
drivers=$(grep -v '^#' "$prefix/lib/modules-load.d/qjx-tools.conf" 2>/dev/null | tr '\n' ' ')
[ "$drivers" = "parport_pc parport_serial ppdev " ] ||
  fail "modules-load.d/qjx-tools.conf loads [$drivers], not parport_pc parport_serial ppdev"
# make uninstall removes every file of that install, by its manifest.
env -u MAKEFLAGS -u MAKELEVEL make -s -C "$(dirname "$0")/.." uninstall BUILD="$build" >/dev/null || fail "make uninstall"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "make uninstall left $(tr '\n' ' ' <<<"$left")"
[ ! -e "$prefix/share/doc/qjx-tools" ] || fail "make uninstall left share/doc/qjx-tools"
[ "$failures" -eq 0 ] && echo "all passed" || exit 1
