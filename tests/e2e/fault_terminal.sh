#!/usr/bin/env bash
# The programs under everything a terminal and a user can do to them:
# every way out, random keyboard input, terminal sizes and resizes, and
# standard input or output that is no terminal.
# Arguments: voltmeter-sim devtest-sim voltmeter devtest.
set -u
VSIM=$1 DSIM=$2 VHW=$3 DHW=$4
HERE=$(dirname "$0")
. "$HERE/lib.sh"

# launch PROGRAM TEXT [COLUMNS ROWS]: in a fresh shell, until TEXT shows.
launch() {
  start_shell "${3:-80}" "${4:-30}"
  run_in_shell "$1"
  wait_for "$2" 10
}

# --- Every way out ---------------------------------------------------------
# Ctrl-C at each stage of devtest-sim: the break is acted on at the next
# write, where ^C goes, and the screen's last text stays.
stage_keys=("" "x" "x x" "x x x")
stage_text=("QJX detected at address" "Data Port PASSED" "Press any key when ready" "READABS")
stage_end=("Testing data bus on QJX...^C" "Testing LoopBack on QJX.^C" "  ^Cs any key when ready..." "^C")
for i in 0 1 2 3; do
  launch "$DSIM" "QJX detected at address"
  for k in ${stage_keys[$i]}; do keys "$k"; sleep 0.3; done
  wait_for "${stage_text[$i]}" 10 >/dev/null
  keys C-c
  check "devtest-sim, Ctrl-C at stage $i: exit code 255, terminal restored" ended_with 255
  check "devtest-sim, Ctrl-C at stage $i: last screen readable" contains "$(screen)" "${stage_end[$i]}"
done
launch "$VSIM" "QJX VoltMeter"
keys C-c
check "voltmeter-sim, Ctrl-C: exit code 255, terminal restored" ended_with 255
for prog in "$VSIM" "$DSIM"; do
  for sig in TERM HUP; do
    launch "$prog" "QJX"
    kill -"$sig" "$(program_pid)"
    check "$(basename "$prog"), SIG$sig: 128 + signal, terminal restored" \
      ended_with "$((128 + $(kill -l "$sig")))"
  done
done
for prog in "$VHW" "$DHW"; do
  start_shell 80 30
  run_in_shell "$prog 2>/dev/null"
  check "$(basename "$prog"), no device: exit code 1, terminal restored" ended_with 1
  check "$(basename "$prog"), no device: the message stays" contains "$(screen)" "QJX not found. Exiting..."
done

# --- Random keyboard input -------------------------------------------------
launch "$VSIM" "QJX VoltMeter"
python3 "$HERE/keygen.py" 7 10000 meter >"$WORK/keys"
while read -r chunk; do keys -H $chunk; done <"$WORK/keys"
sleep 0.5
check "voltmeter-sim after 10,000 random bytes: still measuring" test ! -s "$WORK/exit"
# R sets the extremes' times to now: the loop still reads its keys.
keys r
sleep 0.3
before=$(row 13)
sleep 1.2
keys r
sleep 0.3
check "voltmeter-sim after random bytes: still taking keys" test "$(row 13)" != "$before"
keys Escape
check "voltmeter-sim then ends on ESC with exit code 0" ended_with 0

launch "$DSIM" "QJX detected at address"
python3 "$HERE/keygen.py" 11 10000 any >"$WORK/keys"
while read -r chunk; do
  [ -s "$WORK/exit" ] && break
  keys -H $chunk
done <"$WORK/keys"
# Whatever the keys did, the program ends or goes on; it must then finish.
for _ in $(seq 200); do
  [ -s "$WORK/exit" ] && break
  keys x; sleep 0.05; keys Escape; sleep 0.05
done
check "devtest-sim after random bytes: ended with exit code 0" ended_with 0

# --- Terminal sizes ----------------------------------------------------------
size_case() {  # size_case PROGRAM TEXT COLUMNS ROWS FITS
  launch "$1" "" "$3" "$4"
  if [ "$5" = yes ]; then
    wait_for "$2" 10
  else
    wait_for "oo small: needs" 10
  fi
  local ok=$?
  keys C-c
  wait_file "$WORK/exit" >/dev/null
  return $ok
}
for size in "30 10 no no" "40 25 yes no" "80 25 yes yes" "200 60 yes yes"; do
  set -- $size
  check "voltmeter-sim in ${1}x$2" size_case "$VSIM" "QJX VoltMeter" "$1" "$2" "$3"
  check "devtest-sim in ${1}x$2" size_case "$DSIM" "QJX detected" "$1" "$2" "$4"
done
launch "$VSIM" "QJX VoltMeter" 80 25
resize 30 10
check "resized below 40x25: notice" wait_for "Too small: needs 40x25"
resize 200 60
check "resized to 200x60: the screen again" wait_for "QJX VoltMeter - Ver1.0"
check "and the frames with it" equals "$(row 12)" "              ╔══════════╗╔══════════╗"
resize 40 25
check "resized to 40x25 exactly: the screen" wait_for "ESC-Quit"
keys Escape
check "after resizes: exit code 0, terminal restored" ended_with 0

# --- No terminal -------------------------------------------------------------
for prog in "$VSIM" "$DSIM" "$VHW" "$DHW"; do
  for redirect in "</dev/null" ">$WORK/out"; do
    eval "\"$prog\" $redirect 2>\"$WORK/err\""
    code=$?
    check "$(basename "$prog") $redirect: exit code 2" equals "$code" 2
    # One line and no hint: the port was never looked at.
    check "$(basename "$prog") $redirect: one line, no port touched" equals "$(wc -l <"$WORK/err")" 1
  done
done

finish
