#!/usr/bin/env bash
# The voltmeter in a real terminal. Arguments: voltmeter-sim, voltmeter.
set -u
SIM=$1
HW=$2
. "$(dirname "$0")/lib.sh"

launch "$SIM" "QJX VoltMeter - Ver1.0" 80 24  # what most terminals open with
check "title at column 10" equals "$(row 1)" "         QJX VoltMeter - Ver1.0"
check "title light green" equals "$(fg_at 1 10)" 92
check "label light grey" equals "$(fg_at 4 1)" 37
check "frame white" equals "$(fg_at 3 15)" 97
check "frames" equals "$(row 12)" "              ╔══════════╗╔══════════╗"
check "value in light red" equals "$(fg_at 4 18)" 91
check "a reading with its unit" grep -qE '^Actual  Value:║ [ -][0-9]\.[0-9]{2} V  ║$' <<<"$(row 4)"
check "time field" grep -qE '║ [ 0-9][0-9]:[ 0-9][0-9]:[ 0-9][0-9] ║$' <<<"$(row 13)"
check "range line" equals "$(row 21)" "       (V)oltage range - +/- 2.5V"
check "range text light red" equals "$(fg_at 21 26)" 91
check "key help" equals "$(row 24)" "               ESC-Quit"
check "cursor hidden" equals "$(pane_flag cursor_flag)" 0
first=$(row 4)
check "readings move" until_true 5 eval '[ "$(row 4)" != "$first" ]'
keys v
check "V switches to the narrow range" wait_for "+/- 1.25V"
keys v
check "V again switches back" wait_for "+/- 2.5V"
# The input only rises or only falls for 20 s at a time, so one extreme's
# time keeps up with the clock and the other's stays where V left it: only
# a reset brings the two together again.
extreme_time() {  # ROW: the extreme's time of day, in seconds
  local h m s
  IFS=': ' read -r h m s <<<"$(row "$1" | sed -E 's/.*║ *([ 0-9]+: *[0-9]+: *[0-9]+) *║$/\1/')"
  echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
}
times_apart() {  # SECONDS: the two extremes' times at least this far apart
  local d=$(($(extreme_time 13) - $(extreme_time 16)))
  [ "${d#-}" -ge "$1" ]
}
check "the extremes' times drift apart" until_true 10 times_apart 2
keys r
check "R resets both extremes to now" until_true 2 eval '! times_apart 2'
keys Escape
check "ESC ends with exit code 0, terminal restored" ended_with 0
check "screen cleared at the end" equals "$(screen | grep -c 'VoltMeter')" 0

launch "$HW 2>$WORK/err" ""
check "no device: exit code 1, terminal restored" ended_with 1
check "no device: message stays" contains "$(screen)" "QJX not found. Exiting..."
check "no device: hint on standard error" equals "$(wc -l <"$WORK/err")" 1

finish
