#!/usr/bin/env bash
# The unmodified hardware programs in a real terminal, on an emulated
# kernel port: each run gets a mount namespace of its own with a made-up
# parport0 at 0x378 (or cards' ports) and its ppdev node (fake_kernel.sh),
# and the emulated ppdev driver preloaded, with the simulated QJX on the port's lines.
# Needs root for the namespaces; skipped (77) where they cannot be made.
# Arguments: voltmeter devtest fake_ppdev.so fake_lp hardware_stream_test.
set -u
VM=$1 DT=$2 LIB=$3 LP=$4 STREAM=$5
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

# On a machine with ports of its own, a real ppdev would answer the made-up
# node wherever the emulation failed to load.
if [ -e /proc/sys/dev/parport ]; then
  echo "skipped: this machine has parallel ports, and the tests make up their own"
  exit 77
fi
why=$(cannot_run unshare -m sh -c 'd=$(mktemp -d) && mount -t tmpfs tmpfs "$d" && mknod "$d/p" c 99 0')
getent group lp >/dev/null || why=${why:-"needs a group lp"}
id nobody >/dev/null 2>&1 || why=${why:-"needs a user account nobody"}
if [ -n "$why" ]; then
  echo "skipped: $why"
  exit 77
fi
chmod 755 "$WORK"
STATE=$WORK/kernel
LP_PID=

fresh_kernel() {
  rm -rf "$STATE"
  mkdir -p "$STATE"
  chmod 777 "$STATE"
}

# on_port DEVICE MODE USER PROGRAM [ERR]: the command line that runs
# PROGRAM on the made-up kernel with DEVICE on the lines, standard error
# to ERR. $ENV goes in front (more of the emulation's settings).
on_port() {
  echo "${ENV:-} FAKE_QJX=$1 unshare -m bash $HERE/fake_kernel.sh $STATE $2 $3 $LIB $4 2>${5:-$WORK/err}"
}

err_has() { contains "$(cat "${2:-$WORK/err}")" "$1"; }
err_is() { equals "$(cat "$WORK/err")" "$1"; }
err_empty() { [ ! -s "$WORK/err" ] || { sed 's/^/  err: /' "$WORK/err"; return 1; }; }
end_registers() { equals "$(cat "$STATE/parport${2:-0}.end" 2>/dev/null)" "$1"; }
nothing_refused() { [ ! -s "$STATE/refused" ] || { sed 's/^/  refused: /' "$STATE/refused"; return 1; }; }
shows_light_red() { screen_colours | grep -q $'\e\\[91m'; }

# start_on_port DEVICE MODE USER PROGRAM [TEXT]: on a fresh kernel in a
# fresh terminal, until TEXT shows.
start_on_port() {
  fresh_kernel
  launch "$(on_port "$1" "$2" "$3" "$4")" "${5:-}" 80 30 20
}

# lp_holds HOW: the stand-in for lp registered on parport0, or claiming it.
lp_holds() {
  "$LP" "$STATE" 0 "$1" >"$WORK/lp.out" &
  LP_PID=$!
  until_true 5 grep -qs ready "$WORK/lp.out"
}
lp_gone() { [ -z "$LP_PID" ] || { kill "$LP_PID"; wait "$LP_PID"; } 2>/dev/null; LP_PID=; }

# --- The cases ---------------------------------------------------------------

# The functions of the rows below (run_cases --named): each takes its
# case's name first and checks its steps under it.

devtest_sweeps() {  # CASE: as a user in group lp, as on a bench PC
  local c=$1
  start_on_port loopback 660 lp "$DT" "QJX detected at address 888" || return 1
  loopback_run "$c" 20 60
  check "$c: ends with 0, terminal restored" ended_with 0
  check "$c: the summary on standard error" err_is "$LOOPBACK_SUMMARY"
  check "$c: registers at release (powered, narrow range, clock high)" end_registers "data=ff control=05"
  check "$c: nothing refused by the emulated kernel" nothing_refused
}

meter_steady() {  # CASE [SETTINGS]: more of the emulation's, for this run
  local c=$1
  ENV=${2:-} start_on_port dc:1.7 660 root "$VM" "QJX VoltMeter - Ver1.0" || return 1
  check "$c: the exact reading" wait_for "Actual  Value:║  1.70 V  ║"
  keys v
  check "$c: V switches to the narrow range" wait_for "+/- 1.25V"
  check "$c: which clips the reading" wait_for "Actual  Value:║  1.24 V  ║"
  keys Escape
  check "$c: ESC ends with 0, terminal restored" ended_with 0
  check "$c: the device powered off at the end" end_registers "data=00 control=00"
  check "$c: nothing refused by the emulated kernel" nothing_refused
  check "$c: nothing on standard error" err_empty
}

second_program() {  # CASE PROGRAM: started while the voltmeter measures on the port
  local c=$1
  shift
  start_on_port dc:1.7 660 root "$VM" "Actual  Value:║  1.70 V  ║" || return 1
  rm -f "$WORK/exit2"
  # A terminal of its own, on a server of its own: tmux 3.3 with a manual
  # window size dies when a second window or session is made.
  tmux -L "$TMUX_SOCKET-second" -f /dev/null new-session -d -x 80 -y 30 \
    "$(on_port dc:1.7 660 root "$1" "$WORK/err2"); echo \$? >$WORK/exit2"
  check "$c: ends at once with 1" eval 'wait_file "$WORK/exit2" && equals "$(cat "$WORK/exit2")" 1'
  check "$c: busy, on standard error" err_has "/dev/parport0 at 0x378 is busy" "$WORK/err2"
  keys v
  check "$c: the first keeps measuring" wait_for "Actual  Value:║  1.24 V  ║"
  keys Escape
  check "$c: the first ends with 0" ended_with 0
  tmux -L "$TMUX_SOCKET-second" kill-server 2>/dev/null || true
}

lp_has_port() {  # CASE HOW PROGRAM: lp registered on the port, or holding it claimed
  local c=$1
  shift
  fresh_kernel
  lp_holds "$1" || { echo "  the stand-in for lp did not start"; return 1; }
  launch "$(on_port loopback 660 lp "$2")" ""
  check "$c: ends at once with 1" ended_with 1
  check "$c: busy, on standard error" err_has "/dev/parport0 at 0x378 is busy: another driver such as lp"
  check "$c: the screen says so" contains "$(screen)" "QJX not found. Exiting..."
  lp_gone
}

ends_with_hint() {  # CASE DEVICE MODE USER PROGRAM HINT [PORTS]
  local c=$1
  local ENV=${7:+FAKE_PORTS=\'$7\'}
  start_on_port "$2" "$3" "$4" "$5"
  check "$c: ends with 1" ended_with 1
  check "$c: the reason on standard error" err_has "$6"
  check "$c: the screen says so" contains "$(screen)" "QJX not found. Exiting..."
}

# A port that stops answering ends the program as no device does: what it
# would show next would come from nothing.
stops_in_sweep() {  # CASE
  local c=$1
  start_on_port loopback 660 lp "$DT" "QJX detected at address 888" || return 1
  keys x
  wait_for "Data Port PASSED" 20 >/dev/null
  keys x
  wait_for "Press any key when ready" 10 >/dev/null && keys x
  wait_for "-2.4" 10 >/dev/null
  touch "$STATE/parport0.gone"
  check "$c: ends with 1, terminal restored" ended_with 1
  check "$c: no row after it beyond the tolerance" eval '! shows_light_red'
  check "$c: the stop on standard error" err_has "devtest: /dev/parport0 at 0x378 stopped answering: No such device"
}

stops_in_meter() {  # CASE [PORTS]
  local c=$1
  shift
  local ENV=${1:+FAKE_PORTS=\'$1\'}
  start_on_port dc:1.7 660 root "$VM" "Actual  Value:║  1.70 V  ║" || return 1
  touch "$STATE/parport0.gone"
  check "$c: ends with 1, terminal restored" ended_with 1
  check "$c: its last screen stays" contains "$(screen)" "Actual  Value:║  1.70 V  ║"
  check "$c: the stop on standard error" err_has "voltmeter: /dev/parport0 $(port_name "${1:-888}") stopped answering: No such device"
}

# port_name BASES: how the messages name parport0 among those ports.
port_name() { [ "${1%% *}" = 888 ] && echo "at 0x378" || echo "(a card at 0xE010, as 0x378)"; }

# A card's port (a base that is none of the standard ones) stands in for
# the first standard base that no port holds.
card_port() {  # CASE PORTS QJX-PORT ADDRESS WHERE: the QJX on parportQJX-PORT of these ports
  local c=$1
  shift
  local ENV="FAKE_PORTS='$1' FAKE_QJX_PORT=$2"
  start_on_port loopback 660 lp "$DT" "QJX detected at address $3" || return 1
  keys x
  check "$c: devtest's Data Port PASSED" wait_for "Data Port PASSED" 20
  keys C-c
  check "$c: Ctrl-C ends devtest with 255" ended_with 255
  check "$c: the summary names the card" err_is "devtest: QJX at $(printf 0x%03X "$3") ($3) on $4
devtest: data port PASSED: all 256 values read back
devtest: sweep +/-2.5 V: ended before its first row"
  start_on_port dc:1.7 660 lp "$VM" "QJX VoltMeter - Ver1.0" || return 1
  check "$c: the voltmeter measures" wait_for "Actual  Value:║  1.70 V  ║"
  keys Escape
  check "$c: ESC ends the voltmeter with 0" ended_with 0
  check "$c: the device powered off at the end" end_registers "data=00 control=00" "$2"
  check "$c: nothing refused by the emulated kernel" nothing_refused
}

same_stream() {  # CASE
  local c=$1
  ENV="FAKE_PPDEV_TRACE=$WORK/trace" start_on_port dc:1.7 660 root "$VM" "Actual  Value:║  1.70 V  ║" ||
    return 1
  keys Escape
  check "$c: run ends with 0" ended_with 0
  check "$c: equals the device link's, access for access" \
    env FAKE_QJX=dc:1.7 FAKE_PPDEV_TRACE="$WORK/trace" "$STREAM" --gtest_brief=1
}

no_direct_io() {  # CASE PROGRAM TEXT: a strace of a run, as root
  local c=$1
  shift
  rm -f "$WORK/strace"
  # LeakSanitizer cannot stop a process that strace holds.
  ENV="ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 WRAP='strace -f -qq -o $WORK/strace -e trace=ioperm,iopl,open,openat,openat2'" \
    start_on_port dc:1.7 660 root "$1" "$2" || return 1
  keys Escape
  check "$c: ends with 0" ended_with 0
  check "$c: opened the port's node" grep -q '"/dev/parport0"' "$WORK/strace"
  check "$c: no ioperm, no iopl" eval '! grep -E "(ioperm|iopl)\(" "$WORK/strace"'
  check "$c: no /dev/port, no /dev/lp" eval '! grep -E "\"/dev/(port|lp[0-9]*)\"" "$WORK/strace"'
  check "$c: nothing refused by the emulated kernel" nothing_refused
}

# One row a case: what it checks, the function, its arguments.
CASES=(
  "devtest, loopback cable|devtest_sweeps"
  "voltmeter, 1.7 V on the input|meter_steady"
  "a second voltmeter while the voltmeter has the port|second_program|$VM"
  "devtest while the voltmeter has the port|second_program|$DT"
  "devtest, lp registered on the port|lp_has_port|register|$DT"
  "voltmeter, lp claiming the port|lp_has_port|claim|$VM"
  "devtest, a user outside group lp|ends_with_hint|loopback|660|other|$DT|/dev/parport0 at 0x378 is not readable and writable: join group lp"
  "devtest, no device on the lines|ends_with_hint|none|660|lp|$DT|no QJX answered on /dev/parport0 at 0x378"
  "voltmeter, no device on the lines|ends_with_hint|none|660|lp|$VM|no QJX answered on /dev/parport0 at 0x378"
  "voltmeter, a card, no device on its lines|ends_with_hint|none|660|lp|$VM|no QJX answered on /dev/parport0 (a card at 0xE010, as 0x378)|57360"
  "devtest, a card, a user outside group lp|ends_with_hint|loopback|660|other|$DT|/dev/parport0 (a card at 0xE010, as 0x378) is not readable and writable|57360"
  "a card alone|card_port|57360|0|888|/dev/parport0 (a card at 0xE010)"
  "a card after 0x378|card_port|888 57360|1|632|/dev/parport1 (a card at 0xE010)"
  "the second of two cards, after 0x278|card_port|632 57360 53264|2|956|/dev/parport2 (a card at 0xD010)"
  "voltmeter, 1.7 V, interrupted ioctls|meter_steady|FAKE_PPDEV_EINTR=5"
  "devtest, the port stops answering in a sweep|stops_in_sweep"
  "voltmeter, the port stops answering|stops_in_meter"
  "voltmeter, a card's port stops answering|stops_in_meter|57360"
  "voltmeter's register stream|same_stream"
  "voltmeter under strace, as root|no_direct_io|$VM|QJX VoltMeter - Ver1.0"
  "devtest under strace, as root|no_direct_io|$DT|QJX detected at address 888"
)
trap 'lp_gone; cleanup' EXIT
run_cases --named "${CASES[@]}"
finish
