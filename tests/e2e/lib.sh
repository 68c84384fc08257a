# Helpers for terminal tests: a private tmux server with one pane running a
# plain shell, keys typed into it, and its screen read back.

E2E=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$E2E/cases.sh"

SESSIONS=0
TMUX_SOCKET="qjx-e2e-$$-0"
WORK=$(mktemp -d) || exit 1

tm() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }

cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_shell COLUMNS ROWS: a fresh session with a shell that prints no prompt noise.
start_shell() {
  # A server of its own each time: a socket being shut down is not reused.
  tm kill-server 2>/dev/null || true
  SESSIONS=$((SESSIONS + 1))
  TMUX_SOCKET="qjx-e2e-$$-$SESSIONS"
  # tmux runs the command through the user's login shell ($SHELL -c), which
  # need not exec it (dash does not): the exec makes the pane's process
  # this bash, whatever $SHELL is, and the program a command starts its child.
  tm new-session -d -x "$1" -y "$2" -s e2e -e LANG=C.UTF-8 -e PS1='$ ' \
    "exec env -u TMUX bash --norc --noprofile"
  tm set -g window-size manual
  tm set -g default-terminal tmux-256color >/dev/null
}

type_line() { tm send-keys -t e2e -l "$1"; tm send-keys -t e2e Enter; }
keys() { tm send-keys -t e2e "$@"; }
screen() { tm capture-pane -p -t e2e; }
screen_colours() { tm capture-pane -p -e -t e2e; }
row() { screen | sed -n "${1}p"; }
pane_flag() { tm display -p -t e2e "#{$1}"; }
resize() { tm resize-window -t e2e -x "$1" -y "$2"; }

# until_true SECONDS COMMAND...: until COMMAND succeeds, looking every 50 ms.
until_true() {
  local i limit=$(($1 * 20))
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

screen_has() { screen | grep -qF -- "$1"; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  until_true "${2:-5}" screen_has "$1" && return 0
  echo "timed out waiting for: $1"
  screen | sed 's/^/  | /'
  return 1
}

# wait_file FILE: until a command in the pane wrote FILE.
wait_file() {
  until_true 5 test -s "$1" && return 0
  echo "timed out waiting for $1"
  return 1
}

# input_read: until whatever runs in the pane has read every byte typed
# into its terminal.
input_read() {
  python3 "$E2E/pane_probe.py" unread "$(pane_flag pane_tty)" && return 0
  echo "timed out waiting for the typed input to be read"
  return 1
}

# signal_taken PID SIGNAL: until SIGNAL, sent to PID, is pending no longer:
# the process has taken it (or has ended).
signal_taken() {
  until_true 5 not_pending "$1" $((1 << ($(kill -l "$2") - 1))) && return 0
  echo "timed out waiting for $1 to take SIG$2"
  return 1
}
not_pending() {  # PID MASK
  local pending
  for pending in $(awk '/^(Sig|Shd)Pnd:/ { print $2 }' "/proc/$1/status" 2>/dev/null); do
    (((0x$pending & $2) == 0)) || return 1
  done
}

equals() { [ "$1" == "$2" ] || { echo "  got:  [$1]"; echo "  want: [$2]"; return 1; }; }
contains() { [[ "$1" == *"$2"* ]] || { echo "  [$1] lacks [$2]"; return 1; }; }

# run_in_shell COMMAND: runs it in the pane's shell, after saving the
# terminal's modes; its exit code goes to $WORK/exit.
run_in_shell() {
  rm -f "$WORK/exit" "$WORK/stty.after"
  type_line "stty -g > $WORK/stty.before; clear; $1; echo \$? > $WORK/exit"
}

# launch COMMAND TEXT [COLUMNS ROWS [SECONDS]]: COMMAND in a fresh shell on
# a terminal of that size (80x30), until TEXT shows (10 s).
launch() {
  start_shell "${3:-80}" "${4:-30}"
  run_in_shell "$1"
  wait_for "$2" "${5:-10}"
}

# launch_job COMMAND TEXT [COLUMNS ROWS]: as launch, but COMMAND alone on
# its line, a job that the shell can stop and bring back; job_done, once
# it has ended, writes its exit code to $WORK/exit.
launch_job() {
  start_shell "${3:-80}" "${4:-30}"
  rm -f "$WORK/exit" "$WORK/stty.after"
  type_line "stty -g > $WORK/stty.before; clear"
  type_line "$1"
  wait_for "$2" 10
}
job_done() {
  until_true 5 eval '[ -z "$(program_pid)" ]' || { echo "  still running"; return 1; }
  type_line "echo \$? > $WORK/exit"
}

# ended_with CODE: the program ended with CODE and left the terminal as
# it found it: the same modes, the cursor visible, the normal screen.
ended_with() {
  wait_file "$WORK/exit" || return 1
  equals "$(cat "$WORK/exit")" "$1" || return 1
  type_line "stty -g > $WORK/stty.after"
  wait_file "$WORK/stty.after" || return 1
  equals "$(cat "$WORK/stty.after")" "$(cat "$WORK/stty.before")" &&
    equals "$(pane_flag cursor_flag)" 1 && equals "$(pane_flag alternate_on)" 0 &&
    equals "$(pane_flag keypad_cursor_flag)$(pane_flag keypad_flag)" 00
}

# dead PID: the process has ended, reaped or not: after kill %1 on a
# stopped job bash may leave it a zombie until its next prompt.
dead() { [ ! -e "/proc/$1" ] || [ "$(process_state "$1")" = Z ]; }
process_state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null; }  # PID: R, S, T, Z...

# The pid of the program running in the pane's shell (start_shell makes
# that shell the pane's own process).
program_pid() { pgrep -P "$(pane_flag pane_pid)" | head -n 1; }

# loopback_run CASE BUS SWEEP: devtest at its first prompt on an exact
# loopback cable (the emulated ports' device), answered with keys to its
# end, checked as steps of CASE: the data port passes within BUS seconds
# and each sweep runs to its exact last row, in white, within SWEEP seconds.
loopback_run() {
  local c=$1
  keys x
  check "$c: Data Port PASSED" wait_for "Data Port PASSED" "$2"
  keys x
  wait_for "Press any key when ready" 10 >/dev/null && keys x
  check "$c: first sweep to its end" wait_for "Press any key to continue..." "$3"
  check "$c: its last row exact, in white" equals "$(row 22)|$(fg_at 22 3)" "  2.4805      2.4805      0.0000|97"
  keys x
  wait_for "  SETBYTE      READABS      ERROR" 10 >/dev/null && keys x
  wait_for "Press any key when ready" 10 >/dev/null && keys x
  check "$c: second sweep to its end" wait_for "Press any key to continue..." "$3"
  check "$c: its last row exact, in white" equals "$(row 22)|$(fg_at 22 3)" "  1.2402      1.2402      0.0000|97"
  keys x
}
# What devtest leaves on standard error after such a run on /dev/parport0.
LOOPBACK_SUMMARY="devtest: QJX at 0x378 (888) on /dev/parport0
devtest: data port PASSED: all 256 values read back
devtest: sweep +/-2.5 V PASSED: all 256 rows within 0.02 V (largest error 0.0195 V at -2.5000 V, read -2.4805 V)
devtest: sweep +/-1.25 V PASSED: all 256 rows within 0.04 V (largest error 0.0098 V at -1.2500 V, read -1.2402 V)"

# cell_style ROW COLUMN: what is in effect at a cell (pane_probe.py style).
cell_style() { screen_colours | python3 "$E2E/pane_probe.py" style "$1" "$2"; }

# sgr_at ROW COLUMN: the attributes at a cell; fg_at ROW COLUMN: its
# foreground code.
sgr_at() { local s; s=$(cell_style "$1" "$2"); echo "${s%%|*}"; }
fg_at() { local s; s=$(cell_style "$1" "$2"); echo "${s#*|}"; }
