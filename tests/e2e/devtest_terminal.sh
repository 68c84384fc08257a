#!/usr/bin/env bash
# devtest in a real terminal: a whole devtest-sim run answered with keys,
# and devtest on a machine without a parallel port.
# Arguments: devtest-sim, devtest.
set -u
SIM=$1
HW=$2
. "$(dirname "$0")/lib.sh"
ESC=$'\e'

# 80x24: what most terminals open with.
check "search screen" launch "$SIM" "QJX detected at address 888" 80 24
check "search screen rows" equals "$(row 1 | sed 's/ *$//')" "Searching all ports for QJX..."
check "search prompt" equals "$(row 4)" "Press any key to continue..."
check "light grey text" equals "$(fg_at 3 1)" 37
keys x
check "data bus result" wait_for "Data Port PASSED"
check "data bus title" equals "$(row 1)" "Testing data bus on QJX..."
keys x
check "first sweep holds for the cable" wait_for "Press any key when ready..."
check "first sweep header" equals "$(row 3)" "  SETBYTE     READABS     ERROR"
keys x
check "first sweep ends" wait_for "Press any key to continue..." 30
check "first sweep's last row on row 22" contains "$(row 22)" "  2.4805      2.4805"
check "blank row 23" equals "$(row 23)" ""
check "rows in white or light red" grep -qE '^(97|91)$' <<<"$(fg_at 10 3)"
check "header stays light grey" equals "$(fg_at 3 3)" 37
keys x
check "second sweep header" wait_for "  SETBYTE      READABS      ERROR"
keys x
check "second sweep ends" wait_for "  1.2402      1.2" 30
wait_for "Press any key to continue..." 5 >/dev/null
keys x
check "devtest-sim ends with exit code 0, terminal restored" ended_with 0
# The summary, on the shell's own screen once the terminal is back.
summary=$(screen | grep '^devtest-sim: ')
check "summary: where" equals "$(sed -n 1p <<<"$summary")" \
  "devtest-sim: QJX at 0x378 (888) on the simulated port"
check "summary: data port" equals "$(sed -n 2p <<<"$summary")" \
  "devtest-sim: data port PASSED: all 256 values read back"
check "summary: both sweeps pass" grep -qzE \
  "sweep \+/-2\.5 V PASSED: all 256 rows within 0\.02 V \(largest error 0\.0[0-9]{3} V at -?[0-9.]+ V, read -?[0-9.]+ V\)
devtest-sim: sweep \+/-1\.25 V PASSED: all 256 rows within 0\.04 V \(largest " <<<"$summary"

# The hardware program where the machine has no parallel port.
launch "s=\$(date +%s%N); $HW 2>$WORK/err; c=\$?; echo \$(( (\$(date +%s%N) - s) / 1000000 )) > $WORK/ms; (exit \$c)" ""
check "not found: exit code 1, terminal restored" ended_with 1
check "not found: within a second" test "$(cat "$WORK/ms")" -lt 1000
first=$(screen | grep -n "Searching all ports for QJX..." | head -n 1 | cut -d: -f1)
check "search line stays on the terminal" test -n "$first"
check "not found on its third row" equals "$(row $((first + 2)))" "QJX not found. Exiting..."
check "row between them blank" equals "$(row $((first + 1)))" ""
check "one hint line on standard error" equals "$(wc -l <"$WORK/err")" 1
check "the hint says why" contains "$(cat "$WORK/err")" "parallel port"

finish
