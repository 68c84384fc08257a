#!/usr/bin/env bash
# The Debian package as a lab PC gets it: lintian finds nothing (what does
# not apply to a package built this way is overridden in it), apt installs
# it, the programs work from the PATH in a real terminal and their manual
# pages are found, and apt's remove leaves none of its files behind.
# Needs root; skipped (77) without it. Argument: the .deb.
set -u
DEB=$(readlink -f "$1")
[ "$(id -u)" = 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
. "$(dirname "$0")/e2e/lib.sh"
NAME=$(dpkg-deb -f "$DEB" Package)

lintian_clean() {
  local out
  out=$(lintian --pedantic -E "$DEB" 2>&1 | grep -E '^[EW]: ')
  [ -z "$out" ] || { echo "$out" | sed 's/^/  /'; return 1; }
}
check "lintian: no error, no warning" lintian_clean

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >"$WORK/apt.log" 2>&1
check "apt-get installs it" dpkg-query -W -f='${Status}' "$NAME" | grep -q "install ok installed"
dpkg -L "$NAME" >"$WORK/files"

no_port() {  # PROGRAM: no port here: exit 1 and the one hint line
  launch "$1 2>$WORK/err" ""
  ended_with 1 && contains "$(screen)" "QJX not found. Exiting..." &&
    equals "$(wc -l <"$WORK/err")" 1 && contains "$(cat "$WORK/err")" "$1: "
}
check "voltmeter from the PATH: no port, exit 1, its hint" no_port voltmeter
check "devtest from the PATH: no port, exit 1, its hint" no_port devtest

simulated_meter() {
  launch voltmeter-sim "QJX VoltMeter - Ver1.0" &&
    grep -qE '^Actual  Value:║ [ -][0-9]\.[0-9]{2} V  ║$' <<<"$(row 4)" || return 1
  keys Escape
  ended_with 0
}
check "voltmeter-sim measures and ends on ESC with 0" simulated_meter

check "the port drivers load at boot" grep -qx /usr/lib/modules-load.d/qjx-tools.conf "$WORK/files"
for page in voltmeter devtest voltmeter-sim devtest-sim; do
  check "man -w $page finds its page" eval "[ -f \"\$(man -w $page 2>/dev/null)\" ]"
done

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$NAME" >>"$WORK/apt.log" 2>&1
left_behind() {
  local path left=0
  while read -r path; do
    [ -d "$path" ] && continue  # shared folders such as /usr/bin stay
    if [ -e "$path" ] || [ -L "$path" ]; then echo "  left: $path"; left=1; fi
  done <"$WORK/files"
  return $left
}
check "apt-get remove leaves no file of it" left_behind
# Its own folders go too.
check "its documentation folder is gone" test ! -e "/usr/share/doc/$NAME"
finish
