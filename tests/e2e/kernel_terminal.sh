#!/usr/bin/env bash
# The unmodified hardware programs on Linux's own parport, parport_pc,
# ppdev and lp drivers: Debian's kernel boots in QEMU (tests/kernel/guest.sh
# builds the guest, tests/kernel/init runs the case), and QEMU's emulated
# parallel ports pass through to qemu_port, preloaded into QEMU, which puts
# the simulated QJX on their lines. One boot a case: the programs run on
# the guest's ttyS0, which is QEMU's standard input and output in a tmux
# pane, or a slow serial line into it (tests/kernel/slow_line.py); exit
# codes, standard error and the kernel log come back on ttyS1, a file.
# KVM where a short probe boots with it, TCG otherwise. Skipped (77)
# without QEMU, and where apt offers no kernel of the series.
# Arguments: voltmeter devtest qemu_port.so KERNEL-DIR (the guest's cache)
# VERSION (the kernel series) METAS (its meta-packages, as guest.sh takes them).
set -u
VM=$1 DT=$2 SHIM=$3 KDIR=$4 VERSION=$5 METAS=$6
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

QEMU=$(command -v qemu-system-x86_64) && "$QEMU" -version >/dev/null 2>&1 ||
  { echo "skipped: QEMU cannot run here (apt-get install qemu-system-x86)"; exit 77; }
SUITE_START=$(date +%s)
bash "$HERE/../kernel/guest.sh" "$KDIR" "$VM" "$DT" "$VERSION" "$METAS" >"$WORK/guest" 2>&1
case $? in
  0) ;;
  77) echo "skipped: $(tail -n 1 "$WORK/guest")"; exit 77 ;;
  *) cat "$WORK/guest"; echo "FAIL building the guest"; exit 1 ;;
esac
echo "     kernel: $(readlink "$KDIR/current")"
# Panics end QEMU (-no-reboot); the console is ttyS1, the report.
BOOT="console=ttyS1 loglevel=4 panic=-1"

# qemu_line PORTS SETTINGS: QEMU's command line for one boot. PORTS are
# BASE=WHAT words, an isa-parallel at BASE (irq 7 at 0x378, else 5) with
# WHAT on its lines (none, loopback, dc:VOLTS or dc:VOLTS~NOISE); SETTINGS
# go to init. With LINE_RATE set, ttyS0 reaches the pane through a line
# that carries that many bytes a second.
qemu_line() {
  local port base i=0 ports="" lines=""
  for port in $1; do
    base=${port%%=*}
    : >"$WORK/lpt$i"
    ports+=" -chardev parallel,id=lpt$i,path=$WORK/lpt$i"
    ports+=" -device isa-parallel,chardev=lpt$i,iobase=$base,irq=$([ "$base" = 0x378 ] && echo 7 || echo 5)"
    lines+="${lines:+,}$WORK/lpt$i=${port#*=}"
    i=$((i + 1))
  done
  local term="stdio,id=term,signal=off" line=""
  if [ -n "${LINE_RATE:-}" ]; then
    term="socket,id=term,path=$WORK/line"
    line="python3 $HERE/../kernel/slow_line.py $WORK/line $LINE_RATE"
  fi
  echo "$line env LD_PRELOAD=$SHIM QJX_QEMU_PORTS=$lines $QEMU -accel $ACCEL -m 256 -smp 1" \
    "-nodefaults -no-user-config -display none -no-reboot" \
    "-chardev $term -serial chardev:term -serial file:$WORK/report$ports" \
    "-kernel $KDIR/current/vmlinux -initrd $KDIR/initrd.cpio -append '$BOOT $2' 2>$WORK/qemu.err"
}

# A stock kernel may not run under this machine's KVM: a boot that only
# says it is up shows whether it does.
ACCEL=tcg
if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  rm -f "$WORK/report"
  ACCEL=kvm
  eval timeout 5 $(qemu_line "" qjx_run=probe) </dev/null >/dev/null
  grep -q '^== up' "$WORK/report" 2>/dev/null || ACCEL=tcg
fi
echo "     accelerator: $ACCEL"

report() { tr -d '\r' <"$WORK/report" 2>/dev/null; }
# section NAME: the report's lines after "== NAME", up to the next "== ".
section() { report | awk -v want="== $1" '$0 == want { on = 1; next } /^== / { on = 0 } on'; }
field() { report | awk -v want="$1" -v p="$2" '$1 == "==" && $2 == want && $3 == p { print $4 }'; }

# boot PORTS SETTINGS: one boot in a fresh terminal; BOOTED is when.
BOOTED=
boot() {
  rm -f "$WORK/report" "$WORK"/lpt*
  start_shell 80 30
  run_in_shell "$(qemu_line "$1" "$2")"
  BOOTED=$(date +%s%N)
}

# first_screen TEXT: until the program shows TEXT, which it does on its
# first screen (or the guest ends); says how long that took from QEMU's
# start.
first_screen() {
  local i
  for ((i = 0; i < 1200; i++)); do
    if screen | grep -qF -- "$1"; then
      echo "     first screen $((($(date +%s%N) - BOOTED) / 1000000)) ms after QEMU started"
      return 0
    fi
    [ -s "$WORK/exit" ] && break
    sleep 0.05
  done
  echo "no first screen with: $1"
  screen | grep . | sed 's/^/  | /'
  report | sed '/^== dmesg$/,$d' | sed 's/^/  report: /'
  return 1
}

# powered_off: until the guest powered off; QEMU ended with 0 and put the
# pane's terminal back, and the guest's ttyS0 has the modes it had.
powered_off() {
  local i
  for ((i = 0; i < 1200; i++)); do
    [ -s "$WORK/exit" ] && break
    sleep 0.05
  done
  ended_with 0 || { sed 's/^/  qemu: /' "$WORK/qemu.err"; return 1; }
  report | grep -qx "== terminal kept" || { echo "  the guest's terminal modes changed"; return 1; }
}

# ended PROGRAM CODE: PROGRAM's exit code in the guest.
ended() { equals "$(field exit "$1")" "$2"; }
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
at_most() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -le "$2" ]; }
# prompt PROGRAM: it ran for less than two seconds.
prompt() {
  local cs
  cs=$(field centiseconds "$1")
  [ -n "$cs" ] && [ "$cs" -lt 200 ] || { echo "  $1 took ${cs:-?} centiseconds"; return 1; }
}
stderr_has() { contains "$(section "stderr $1")" "$2"; }
stderr_is() { equals "$(section "stderr $1")" "$2"; }
stderr_empty() {
  local err
  err=$(section "stderr $1")
  [ -z "$err" ] || { printf '%s\n' "$err" | sed 's/^/  err: /'; return 1; }
}
# end_registers PORT TEXT: the registers of QEMU's port PORT (0, 1) at its end.
end_registers() { equals "$(cat "$WORK/lpt$1.end" 2>/dev/null)" "$2"; }
port_listed() { report | grep -qx "== port $1"; }

# What the kernel says of a port, a driver or itself when something went
# wrong; a clean run's messages (the ports found, ppdev's and lp's
# greetings) are none of these.
KERNEL_FAULTS='WARNING|BUG|Oops|Call Trace|general protection|segfault|traps:|blocked for more than|ppdev[0-9]+: |forgot to release|parport[0-9]+: .*(fail|error|timeout|cannot|invalid|conflict|bug)|lp[0-9]+: .*(fail|error)'
# PPEXCL refused while lp has the port: what the programs ask for.
BUSY_LOG='parport0: cannot grant exclusive access for device ppdev0$|ppdev0: failed to register device!$'
# kernel_log_clean: nothing of that in the log, but what $EXPECTED_LOG
# (the case's) allows.
kernel_log_clean() {
  local log
  log=$(section dmesg)
  [ -n "$log" ] || { echo "  no kernel log came back"; return 1; }
  ! printf '%s\n' "$log" | grep -E "$KERNEL_FAULTS" | grep -vE "${EXPECTED_LOG:-^$}" |
    sed 's/^/  kernel: /' | grep .
}

# After each case (run_cases --after): the guest ended, then its kernel
# log checked, where the case booted one.
guest_log() {  # CASE
  [ -n "$BOOTED" ] || return 0
  # The guest must have ended before its log is read.
  [ -s "$WORK/exit" ] || powered_off >/dev/null
  check "$1: the kernel log has no complaint" kernel_log_clean
  BOOTED= EXPECTED_LOG=
}

# --- The cases ---------------------------------------------------------------
# The functions of the rows below (run_cases --named): each takes its
# case's name first and checks its steps under it.

devtest_sweeps() {  # CASE: as a user in group lp, as on a bench PC
  local c=$1
  boot "0x378=loopback" "qjx_run=devtest qjx_user=lp"
  first_screen "QJX detected at address 888" || return 1
  loopback_run "$c" 30 120
  check "$c: powered off, terminal restored" powered_off
  check "$c: ends with 0" ended devtest 0
  check "$c: the summary on standard error" stderr_is devtest "$LOOPBACK_SUMMARY"
  check "$c: registers at the end (powered, narrow range, clock high)" end_registers 0 "data=ff control=05"
}

meter_steady() {  # CASE
  local c=$1
  boot "0x378=dc:1.7" "qjx_run=voltmeter qjx_user=root"
  first_screen "QJX VoltMeter - Ver1.0" || return 1
  check "$c: the exact reading" wait_for "Actual  Value:║  1.70 V  ║" 30
  keys v
  check "$c: V switches to the narrow range" wait_for "+/- 1.25V" 10
  check "$c: which clips the reading" wait_for "Actual  Value:║  1.24 V  ║" 10
  keys Escape
  check "$c: powered off, terminal restored" powered_off
  check "$c: ESC ends with 0" ended voltmeter 0
  check "$c: nothing on standard error" stderr_empty voltmeter
  check "$c: the device powered off at the end" end_registers 0 "data=00 control=00"
}

# meter_slow_line CASE RATE WHAT LIMIT: the meter on a serial console that
# carries RATE bytes a second (960: 9600 baud), with WHAT on its port a
# reading that never settles, so that a frame is always due (some 2 KB/s
# of them). Frames queued in the UART's 4 KB buffer would put an answer
# seconds behind its key; with a frame only once the line has sent the
# last, each V and the ESC are answered within LIMIT ms. Measured under
# TCG: the slowest of four Vs 0.34 s (0.44 s on two loaded cores), the
# ESC 0.12 s; with frames sent regardless, 5.1 s and 5.4 s. One V may
# come while that queue happens to be short (1.3 s seen, 2.0 s on a busy
# machine), hence four, and a limit well above those and below the fault.
meter_slow_line() {
  local c=$1 range t slowest=0 i
  shift
  LINE_RATE=$1 boot "0x378=$2" "qjx_run=voltmeter qjx_user=root"
  first_screen "QJX VoltMeter - Ver1.0" || return 1
  # The first screen has crossed the line whole.
  wait_for "ESC-Quit" 30 >/dev/null
  for range in "+/- 1.25V" "+/- 2.5V" "+/- 1.25V" "+/- 2.5V"; do
    t=$(date +%s%N)
    keys v
    wait_for "$range" 30 >/dev/null || { slowest=never; break; }
    t=$(ms_since "$t")
    [ "$t" -le "$slowest" ] || slowest=$t
  done
  check "$c: V answered within $3 ms, four times (slowest: $slowest)" at_most "$slowest" "$3"
  t=$(date +%s%N)
  keys Escape
  for ((i = 0; i < 600; i++)); do
    [ -n "$(field exit voltmeter)" ] && break
    sleep 0.05
  done
  t=$(ms_since "$t")
  check "$c: ESC ends it within $3 ms (took $t)" at_most "$t" "$3"
  check "$c: powered off, terminal restored" powered_off
  check "$c: ESC ends with 0" ended voltmeter 0
  check "$c: nothing on standard error" stderr_empty voltmeter
}

# ends_with_hint CASE PORTS SETTINGS HINT [LOG]: both programs, one after
# the other, end at once with 1 and HINT on standard error; LOG names the
# variable with what the kernel may say of it.
ends_with_hint() {
  local c=$1 p
  [ -z "${5:-}" ] || EXPECTED_LOG=${!5}
  boot "$2" "qjx_run=devtest+voltmeter $3"
  check "$c: powered off, terminal restored" powered_off
  for p in devtest voltmeter; do
    check "$c: $p ends with 1" ended "$p" 1
    check "$c: $p ends at once" prompt "$p"
    check "$c: $p says why on standard error" stderr_has "$p" "$p: $4"
  done
  check "$c: the screen says so" contains "$(screen)" "QJX not found. Exiting..."
}

lp_printing() {  # CASE: a job under way on /dev/lp0: lp holds the port claimed
  ends_with_hint "$1" "0x378=loopback" "qjx_user=lp qjx_lp=printing" \
    "/dev/parport0 at 0x378 is busy: another driver such as lp" BUSY_LOG
  check "$1: lp had the port claimed" port_listed "parport0 888 lp"
}

# on_card CASE PORTS SETTINGS ADDRESS WHERE: devtest finds the QJX at ADDRESS (on WHERE) and
# passes its data port test; then the voltmeter measures it.
on_card() {
  local c=$1
  shift
  boot "$1" "qjx_run=devtest+voltmeter qjx_user=lp $2"
  first_screen "QJX detected at address $3" || return 1
  keys x
  check "$c: devtest's Data Port PASSED" wait_for "Data Port PASSED" 30
  keys x
  wait_for "Press any key when ready" 10 >/dev/null && keys x
  wait_for "READABS" 10 >/dev/null && keys Escape
  check "$c: the voltmeter measures" wait_for "Actual  Value:║  1.70 V  ║" 30
  keys Escape
  check "$c: powered off, terminal restored" powered_off
  check "$c: devtest ends with 0" ended devtest 0
  check "$c: the voltmeter ends with 0" ended voltmeter 0
  check "$c: devtest's summary names the card" stderr_has devtest "devtest: QJX at $(printf 0x%03X "$3") ($3) on $4
devtest: data port PASSED: all 256 values read back
devtest: sweep +/-2.5 V: ended after "
  check "$c: nothing on the voltmeter's standard error" stderr_empty voltmeter
}

# One row a case: what it checks, the function, its arguments. Every
# boot's kernel log is checked after its case.
CASES=(
  "devtest, loopback cable|devtest_sweeps"
  "voltmeter, 1.7 V on the input|meter_steady"
  "voltmeter on a 960 B/s serial line|meter_slow_line|960|dc:1.7~0.2|3000"
  "lp loaded|ends_with_hint|0x378=loopback|qjx_user=lp qjx_lp=loaded|/dev/parport0 at 0x378 is busy: another driver such as lp|BUSY_LOG"
  "lp printing|lp_printing"
  "a user outside group lp|ends_with_hint|0x378=loopback|qjx_user=other|/dev/parport0 at 0x378 is not readable and writable: join group lp"
  "no device on the lines|ends_with_hint|0x378=none|qjx_user=lp|no QJX answered on /dev/parport0 at 0x378"
  "QJX on a card's port (0xe010=dc:1.7)|on_card|0xe010=dc:1.7|qjx_pc=io=0xe010+irq=none|888|/dev/parport0 (a card at 0xE010)"
  "QJX on a card's port (0x378=none 0xe010=dc:1.7)|on_card|0x378=none 0xe010=dc:1.7|qjx_pc=io=0x378,0xe010+irq=none,none|632|/dev/parport1 (a card at 0xE010)"
)
run_cases --named --after guest_log "${CASES[@]}"
echo "     the suite took $(($(date +%s) - SUITE_START)) s"
finish
