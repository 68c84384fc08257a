#!/usr/bin/env bash
# The programs under everything a terminal and a user can do to them:
# every way out, random keyboard input, terminal sizes and resizes, and
# standard input or output that is no terminal.
# Arguments: voltmeter-sim devtest-sim voltmeter devtest console_demo
# signal_at_request and refuse_tiocsti (the libraries) [GROUP] (only that
# group's section, as in_group says; ctest runs the groups side by side).
set -u
VSIM=$1 DSIM=$2 VHW=$3 DHW=$4 DEMO=$5 SIGNALLER=$6 REFUSER=$7
HERE=$(dirname "$0")
. "$HERE/lib.sh"
SUITE_GROUP=${8:-}

# --- Every way out ---------------------------------------------------------
if in_group ways_out; then
# Ctrl-C at each stage of devtest-sim, each stage a key further and shown
# by its text: the break is acted on at the next write, where ^C goes, and
# the screen's last text stays.
stage_text=("QJX detected at address" "Data Port PASSED" "Press any key when ready" "-2.5000")
stage_end=("Testing data bus on QJX...^C" "Testing LoopBack on QJX.^C" "  ^Cs any key when ready..." "^C")
for i in 0 1 2 3; do
  launch "$DSIM" "${stage_text[0]}"
  for ((j = 1; j <= i; j++)); do
    keys x
    wait_for "${stage_text[$j]}" 10 >/dev/null
  done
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
fi

# --- Random keyboard input -------------------------------------------------
if in_group random_keys; then
launch "$VSIM" "QJX VoltMeter"
python3 "$HERE/keygen.py" 7 10000 meter >"$WORK/keys"
while read -r chunk; do keys -H $chunk; done <"$WORK/keys"
input_read
check "voltmeter-sim after 10,000 random bytes: still measuring" test ! -s "$WORK/exit"
# The range text changes by a key only. The random bytes leave either
# range; a resize draws the screen anew from what they left, and V must
# then switch to the other range and back.
range_shown() { row 21 | grep -oE '\+/- [0-9.]+V'; }
switches_range() {
  local first other
  resize 30 10
  wait_for "Too small" >/dev/null && resize 80 30 || return 1
  until_true 5 eval 'screen_has ESC-Quit && ! screen_has "Too small"' || return 1
  first=$(range_shown)
  case $first in
    "+/- 2.5V") other="+/- 1.25V" ;;
    "+/- 1.25V") other="+/- 2.5V" ;;
    *) echo "  no range shown"; return 1 ;;
  esac
  keys v
  wait_for "range - $other" || return 1
  keys v
  wait_for "range - $first"
}
check "voltmeter-sim after random bytes: still taking keys, V switches the range and back" switches_range
keys Escape
check "voltmeter-sim then ends on ESC with exit code 0" ended_with 0

# The keys stop as soon as the program has ended (the file "ended"). What
# was typed meanwhile is read away before the shell's prompt comes back,
# with the terminal's signal and flow-control keys off around the program
# (which puts back the modes it found), so that none of it reaches the
# shell's command line, its job control or its flow control.
rm -f "$WORK/ended"
launch "modes=\$(stty -g); stty -isig -ixon; $DSIM; echo \$? > $WORK/ended; while read -r -s -t 0.5 -n 65536 _; do :; done; stty \$modes; (exit \$(cat $WORK/ended))" \
  "QJX detected at address"
python3 "$HERE/keygen.py" 11 10000 any >"$WORK/keys"
while read -r chunk; do
  [ -s "$WORK/ended" ] && break
  keys -H $chunk
done <"$WORK/keys"
# Whatever the keys did, the program ends or goes on; it must then finish.
for _ in $(seq 200); do
  [ -s "$WORK/ended" ] && break
  keys x; sleep 0.05; keys Escape; sleep 0.05
done
check "devtest-sim after random bytes: ended with exit code 0" ended_with 0
fi

# --- Terminal sizes ----------------------------------------------------------
if in_group sizes; then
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
# A smaller terminal shows the screen while every cell it cannot show is
# blank: the meter's columns 39-40 and both screens' row 25 are, and
# devtest's first screen fits in 30 columns.
for size in "30 10 no yes" "37 25 no yes" "38 24 yes yes" "40 24 yes yes" "80 24 yes yes" \
  "200 60 yes yes"; do
  set -- $size
  check "voltmeter-sim in ${1}x$2" size_case "$VSIM" "QJX VoltMeter" "$1" "$2" "$3"
  check "devtest-sim in ${1}x$2" size_case "$DSIM" "QJX detected" "$1" "$2" "$4"
done
# Text that a later screen puts where the terminal cannot show it.
launch "$DSIM" "QJX detected" 40 25
keys x
check "devtest-sim in 40x25: the data bus screen fits" wait_for "Data Port PASSED"
keys x
check "devtest-sim in 40x25: the sweep's wider text, the notice" wait_for "Too small: needs 45x24, is 40x25"
resize 80 25
check "devtest-sim resized to 80x25: the sweep's screen" wait_for "This requires connection of Input and Output."
keys Escape
check "devtest-sim ends on ESC with 0" ended_with 0
launch "$VSIM" "QJX VoltMeter" 80 25
resize 30 10
check "resized below 40x25: notice" wait_for "Too small: needs 38x24"
resize 200 60
check "resized to 200x60: the screen again" wait_for "QJX VoltMeter - Ver1.0"
check "and the frames with it" equals "$(row 12)" "              ╔══════════╗╔══════════╗"
resize 40 25
check "resized to 40x25 exactly: the screen" wait_for "ESC-Quit"
keys Escape
check "after resizes: exit code 0, terminal restored" ended_with 0
fi

# --- Every way out, every terminal ---------------------------------------------
if in_group every_terminal 9; then
# The functions of the rows below (run_cases).
meter_kept() { contains "$(screen)" "QJX VoltMeter - Ver1.0"; }

# CODE SIGNAL...: sent at once to the voltmeter. CODE "either" is the code
# of one of them: the kernel delivers signals that are pending together
# lowest number first, so the sender's order is not what the program sees.
signals_to_meter() {
  local code=$1 sig; shift
  launch "ulimit -c 0; $VSIM" "QJX VoltMeter"
  local pid; pid=$(program_pid)
  for sig in "$@"; do kill -"$sig" "$pid"; done
  if [ "$code" = either ]; then
    wait_file "$WORK/exit" || return 1
    code=none
    for sig in "$@"; do
      [ "$(cat "$WORK/exit")" = $((128 + $(kill -l "$sig"))) ] && code=$(cat "$WORK/exit")
    done
  fi
  ended_with "$code" && meter_kept
}

continued_then_escape() {  # SIGCONT without a stop, then the normal end
  launch "$VSIM" "QJX VoltMeter"
  local pid; pid=$(program_pid)
  kill -CONT "$pid"
  signal_taken "$pid" CONT || return 1
  keys Escape
  ended_with 0
}

# TERM SIGNAL...: on a terminal without an alternate screen the final
# screen starts on a line of its own, with no terminfo padding in it.
signals_without_alternate_screen() {
  local term=$1; shift
  launch "ulimit -c 0; TERM=$term $VSIM" "QJX VoltMeter"
  local pid; pid=$(program_pid)
  for sig in "$@"; do kill -"$sig" "$pid"; done
  wait_file "$WORK/exit" >/dev/null
  screen | grep -qx "         QJX VoltMeter - Ver1.0" && ! screen | grep -qF '$<' ||
    { screen | sed 's/^/  | /'; return 1; }
}

pipe_is_harmless() {
  launch "$VSIM" "QJX VoltMeter"
  local pid; pid=$(program_pid)
  kill -PIPE "$pid"
  signal_taken "$pid" PIPE || return 1
  keys v
  wait_for "+/- 1.25V" && keys Escape && ended_with 0
}

# The job-control cases, one table: COMMAND runs as a job of a fresh
# shell until TEXT shows, then each STEP in turn must hold.
#   stop:SIG    SIG from another process, until the shell says "Stopped"
#   key:KEY     KEY typed (tmux's name for it)
#   wait:WORDS  until the screen shows WORDS
#   fg          the job back in the foreground: the shell's lines gone, TEXT shown
#   bg          continued in the background, it runs, then stops again (SIGTTOU)
#   line        a line of the shell's own while the job is stopped
#   kill        kill %1: the first SIGTERM ends the job; a line of the shell's
#               after it shows all that came before (not bash's job report,
#               which may say "Stopped" and miss the end: its own race)
#   shell       the shell's modes as before the job, on its own normal
#               screen, TEXT nowhere
#   hidden      the cursor hidden, after R too
#   quiet       typed keys do not echo: v zzz switches the range, no zzz shows
#   absent:WORDS  for half a second (a frame or two, were one to come),
#               WORDS not on the screen
#   end:CODE    ESC already typed or not, the job ends with CODE, all put back
job_control() {  # COMMAND TEXT STEP...
  local command=$1 text=$2 step pid ran; shift 2
  launch_job "$command" "$text" || return 1
  pid=$(program_pid)
  for step in "$@"; do
    case $step in
      stop:*)
        kill -"${step#stop:}" "$pid"
        wait_for "Stopped" || return 1
        # A handler never sees SIGSTOP: an answer to the last frame's
        # status request that was on its way went to the shell's line.
        keys C-u ;;
      key:*) keys "${step#key:}" ;;
      wait:*) wait_for "${step#wait:}" || return 1 ;;
      fg)
        type_line fg
        until_true 5 eval '! screen_has Stopped && screen_has "$text"' ||
          { echo "  not back after fg"; screen | sed 's/^/  | /'; return 1; } ;;
      bg)
        ran=$(switches "$pid")
        type_line bg
        until_true 5 eval '[ "$(switches "$pid")" != "$ran" ] && stopped "$pid"' ||
          { echo "  not stopped again in the background"; return 1; } ;;
      line)
        type_line "echo the-shells-line"
        wait_for "the-shells-line" || return 1 ;;
      kill)
        type_line "kill %1"
        until_true 5 dead "$pid" || { echo "  the first kill %1 did not end it"; return 1; }
        type_line "echo after-the-end"
        wait_for "after-the-end" || return 1 ;;
      shell)
        rm -f "$WORK/stty.after"
        type_line "stty -g > $WORK/stty.after"
        wait_file "$WORK/stty.after" || return 1
        equals "$(cat "$WORK/stty.after")" "$(cat "$WORK/stty.before")" || return 1
        ! screen_has "$text" && equals "$(pane_flag alternate_on)" 0 ||
          { echo "  the job's screen on the shell's"; screen | sed 's/^/  | /'; return 1; } ;;
      hidden)
        equals "$(pane_flag cursor_flag)" 0 || return 1
        keys r
        input_read && equals "$(pane_flag cursor_flag)" 0 || return 1 ;;
      quiet)
        keys v zzz
        wait_for "+/- 1.25V" || return 1
        ! screen_has zzz || { echo "  typed keys echoed"; return 1; } ;;
      absent:*)
        sleep 0.5
        ! screen_has "${step#absent:}" ||
          { echo "  shows ${step#absent:}"; screen | sed 's/^/  | /'; return 1; } ;;
      end:*) job_done && ended_with "${step#end:}" || return 1 ;;
      *) echo "  no step $step"; return 1 ;;
    esac
  done
}
stopped() { [ "$(process_state "$1")" = T ]; }
switches() { grep ctxt_switches "/proc/$1/status"; }  # they change while it runs

on_own_pty() {  # EXPECTED ARGUMENTS...: a case of pty_cases.py
  local want=$1; shift
  equals "$(python3 "$HERE/pty_cases.py" "$@")" "$want"
}

hangs_up() {  # PROGRAM TEXT: no spin, the end of SIGHUP
  local out; out=$(python3 "$HERE/pty_cases.py" hangup "$1" "$2")
  set -- $out
  equals "$1" 129 && python3 -c "import sys; sys.exit(float('$2') > 1.0)" || { echo "  got: $out"; return 1; }
}

refused_terminal() {  # TERM: one line naming it, exit code 2, nothing sent
  launch "TERM=$1 $VSIM 2>$WORK/err" ""
  ended_with 2 && equals "$(wc -l <"$WORK/err")" 1 && contains "$(cat "$WORK/err")" "'$1'" &&
    ! screen | grep -q "QJX"
}

without_colours() {  # TERM: what colour tells apart stays apart
  launch "TERM=$1 $VSIM" "QJX VoltMeter - Ver1.0" || return 1
  # white frame: bold; light red value: bold and underlined; grey label:
  # plain; a blank in the value's colour: nothing (an underline would show)
  equals "$(sgr_at 3 15)|$(sgr_at 4 18)|$(sgr_at 4 1)|$(sgr_at 4 16)" "1|14||" || return 1
  keys Escape
  ended_with 0
}

busy_after_writing() {  # the first change after a quiet spell goes out at once
  launch "$DEMO busy" "Busy for a while..." 80 30 2 && ! screen | grep -q "done" || return 1
  wait_for "QJX console check" 10 && keys Escape && ended_with 0
}

# The pane grown from too small while the meter runs, then ESC: the normal
# end's screen is blank, and nothing of the meter may stay behind.
grown_then_escape() {
  launch "$VSIM" "Too small" 30 10
  resize 40 25
  wait_for "ESC-Quit" 5 >/dev/null || return 1
  keys Escape
  ended_with 0 && { ! screen | grep -q "Value:" || { screen | sed 's/^/  | /'; return 1; }; }
}

# LIMIT: the meter with that few descriptors (one more than the standard
# three is what the dynamic loader needs already) still runs.
few_descriptors() {
  # The sanitizers' runtime needs descriptors of its own.
  if ldd "$VSIM" | grep -q libasan; then echo "  skipped under the sanitizers"; return 0; fi
  launch "(ulimit -n $1; exec $VSIM) 2>$WORK/err" "QJX VoltMeter" || return 1
  keys Escape
  ended_with 0 && equals "$(cat "$WORK/err")" ""
}

# PROGRAM: standard input on a terminal of its own, output on the pane's:
# refused, nothing touched (the other side is kept open, or the terminal
# would be hung up). /dev/tty, the pane's own terminal, is fine.
two_terminals() {
  launch "python3 -c 'import os, sys; m, s = os.openpty(); os.set_inheritable(m, True); os.dup2(s, 0); os.execv(sys.argv[1], sys.argv[1:])' $1 2>$WORK/err" ""
  ended_with 2 && equals "$(cat "$WORK/err")" "$(basename "$1"): standard input and output must be the same terminal"
}
input_from_dev_tty() {
  launch "$VSIM </dev/tty" "QJX VoltMeter" || return 1
  keys Escape
  ended_with 0
}

# SIGNAL to the meter on a pty of its own: how its parent sees the end.
# After the restore a signal's end is death by that signal (a shell shows
# 128 + n); Ctrl-Break is exit code 255.
seen_by_parent() {
  equals "$(python3 "$HERE/pty_cases.py" signalled "$VSIM" VoltMeter "$1")" "$2"
}

# RUNS: SIGTSTP from outside 0-2 ms after a resize, as a job-control shell
# or a supervisor sends it: every run stops with the terminal put back and
# comes back on SIGCONT.
stop_after_resize() {
  equals "$(python3 "$HERE/pty_cases.py" stops "$VSIM" VoltMeter "$1")" "all $1"
}

# A flood of keys for 5 s (a stuck key repeat, a paste into the wrong
# window): the meter keeps drawing, and ESC after it ends it.
# A terminal that drains only 960 bytes a second (a slow link): the meter
# is never stuck behind its output, and ESC ends it at once.
slow_terminal() {
  equals "$(python3 "$HERE/pty_cases.py" slow "$VSIM" VoltMeter 960 5)" "0 under-2s"
}

# Behind a link that passes 960 bytes a second on (a slow ssh, a terminal
# server): the range text that V changes arrives within 3 s each time, as
# the newest frame waits for the one on its way rather than queueing.
linked_meter() {
  launch "python3 $HERE/slow_link.py 960 $VSIM" "ESC-Quit" 80 30 30 || return 1
  local text start took
  for text in "+/- 1.25V" "+/- 2.5V" "+/- 1.25V"; do
    start=$(date +%s%N)
    keys v
    until_true 5 screen_has "$text"
    took=$((($(date +%s%N) - start) / 1000000))
    ((took <= 3000)) || { echo "  [$text] after $took ms"; screen | sed 's/^/  | /'; return 1; }
  done
  keys Escape
  ended_with 0
}

# Every byte from the terminal passed on alone, 40 ms (or SECONDS) apart,
# past the escape delay: the answers to the status requests come in pieces, and
# none of them is ever a key. The meter runs on (an answer's ESC taken as
# the key would end it) and V still works; devtest's prompt still waits.
answers_apart() {  # PROGRAM TEXT [SECONDS]
  launch "python3 $HERE/slow_link.py 0 --apart ${3:-0.04} $1" "$2" || return 1
  sleep 2
  screen_has "$2" || { echo "  it went on by itself"; screen | sed 's/^/  | /'; return 1; }
  if [ "$1" == "$VSIM" ]; then keys v && wait_for "+/- 1.25V" 3 || return 1; fi
  keys Escape
  ended_with 0
}

# PROGRAM TEXT TERM ASKED: on a pty that never answers, the status request
# goes out in the first second only ("some") or, for a terminal type whose
# entry shows no such reports, never ("none"); ESC still ends it at once.
status_requests() {
  local out
  out=$(python3 "$HERE/pty_cases.py" requests "$1" "$2" "$3")
  set -- $out "$4"
  if [ "$5" == none ]; then equals "$out" "0 0 0 under-2s"; else
    [ "$1" -gt 0 ] && equals "$2 $3 $4" "0 0 under-2s" || { echo "  got: $out"; return 1; }
  fi
}

# A shell behind a 960 B/s link runs the meter; V, and at once KEY (ESC or
# Ctrl-Z) and a command typed ahead, or KEY alone SECONDS after the start,
# while the first screen and its answers are still on their way: the
# answers still owed are taken before the shell's modes are back, nothing
# of them reaches the shell's line, and what was typed ahead does.
answer_not_for_shell() {  # KEY [SECONDS]
  launch "python3 $HERE/slow_link.py 960 env PS1='linked\$ ' bash --norc --noprofile -i" "" &&
    until_true 20 prompt_is "linked$" || return 1
  tm send-keys -t e2e -l "$VSIM"
  keys Enter
  if [ -n "${2:-}" ]; then
    sleep "$2"
    keys "$1"
  else
    wait_for "ESC-Quit" 20 && keys v "$1" || return 1
    # Typed ahead for the shell, past the moment an ESC may wait for an
    # answer's rest, while the answer may still be on its way: it reaches
    # the shell whole.
    sleep 0.15
    tm send-keys -t e2e -l "echo typed-ahead"
    keys Enter
    until_true 10 eval 'screen | grep -qx "typed-ahead"' ||
      { echo "  the keys typed ahead:"; screen | sed 's/^/  | /'; return 1; }
  fi
  until_true 10 prompt_is "linked$" || { echo "  the shell's line:"; screen | sed 's/^/  | /'; return 1; }
  sleep 0.5
  prompt_is "linked$" || { echo "  the shell's line:"; screen | sed 's/^/  | /'; return 1; }
  if [ "$1" == C-z ]; then
    tm send-keys -t e2e -l "fg"
    keys Enter
    wait_for "ESC-Quit" 20 && keys Escape && until_true 10 prompt_is "linked$" || return 1
  fi
  tm send-keys -t e2e -l "exit"
  keys Enter
  ended_with 0
}
prompt_is() { equals "$(screen | grep -v '^$' | tail -n 1)" "$1" >/dev/null; }

# Where the kernel refuses to take keys back into a terminal's input
# (dev.tty.legacy_tiocsti = 0, for a process without CAP_SYS_ADMIN): the
# keys typed while the answers are taken are lost, and the program says so.
keys_given_back() {
  [ "$(cat /proc/sys/dev/tty/legacy_tiocsti 2>/dev/null)" != 0 ] ||
    (($(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status | sed 's/^/0x/') >> 21 & 1))
}

refused_typed_for_shell() { REFUSE=1 typed_for_shell "$@"; }
typed_for_dash() { FAR_SHELL=dash typed_for_shell "$@"; }
# devtest: the keys go back once its summary is out, so that the kernel's
# echo of them follows it.
typed_for_devtest() { FAR_PROGRAM=$DSIM FAR_TEXT="QJX detected" FAR_SHELL=dash typed_for_shell "$@"; }
# The lines below what the meter left: its command line, or the final
# screen's last.
below_program() { screen | awk '/ESC-Quit|voltmeter-sim/ { below = ""; next } { below = below $0 "\n" } END { printf "%s", below }'; }

# A shell behind a link of RATE bytes a second and DELAY seconds each way
# runs the meter for SECONDS, while the pacing learns the link (and may
# take a late answer for lost), then ESC: no answer reaches the shell's
# line, however the count of them went.
late_answers_not_for_shell() {  # RATE DELAY SECONDS
  launch "python3 $HERE/slow_link.py $1 --delay $2 env PS1='far\$ ' bash --norc --noprofile -i" "" &&
    until_true 20 prompt_is "far$" || return 1
  tm send-keys -t e2e -l "${FAR_PROGRAM:-$VSIM}"
  keys Enter
  wait_for "${FAR_TEXT:-ESC-Quit}" 20 || return 1
  sleep "$3"
  keys Escape
  until_true 15 prompt_is "far$" || { echo "  the shell's line:"; screen | sed 's/^/  | /'; return 1; }
  sleep 2
  prompt_is "far$" || { echo "  the shell's line:"; screen | sed 's/^/  | /'; return 1; }
}

# A shell behind a link 200 ms each way, no bandwidth limit, runs the
# meter; KEY ends or stops it, and after WAIT seconds a command is typed
# for the shell, while the answers the meter still owes are on their way:
# the command reaches the shell once and whole, and no answer does. Then
# CONTROL (Ctrl-\, Ctrl-S), typed at once after KEY, acts neither
# on the meter nor on the terminal.
# With REFUSE set, on a kernel that refuses to take them back: lost, and the
# meter says so.
typed_for_shell() {  # KEY WAIT [CONTROL]
  launch "python3 $HERE/slow_link.py 0 --delay 0.2 env PS1='far\$ ' ${FAR_SHELL:-bash --norc --noprofile} -i" "" &&
    until_true 20 prompt_is "far$" || return 1
  # dash has no line editor: the kernel echoes and erases for it, in the
  # modes the keys meet as they are given back.
  local typed=(echo typed-ahead) erased=()
  [ -z "${FAR_SHELL:-}" ] || typed=(echo typed-aheadX) erased=(BSpace)
  # A sanitizer build wants its runtime first.
  [ -z "${REFUSE:-}" ] ||
    tm send-keys -t e2e -l "LD_PRELOAD='$(ldd "$VSIM" | awk '/libasan/ { print $3 }') $REFUSER' "
  tm send-keys -t e2e -l "${FAR_PROGRAM:-$VSIM}"
  keys Enter
  wait_for "${FAR_TEXT:-ESC-Quit}" 20 || return 1
  sleep 1
  if [ "$2" = 0 ]; then  # in one write with the key, as a quick typist's reach a far host
    tm send-keys -t e2e "$1" ${3:+"$3"} "${typed[*]}" "${erased[@]}" Enter
  else
    keys "$1"
    [ -z "${3:-}" ] || keys "$3"
    sleep "$2"
    tm send-keys -t e2e -l "${typed[*]}"
    keys "${erased[@]}" Enter
  fi
  local want=1
  keys_given_back && [ -z "${REFUSE:-}" ] || want=0
  until_true 10 eval 'screen | grep -q "^far\$ $"' || true
  sleep 1
  local seen
  # dash prints its prompt once it reads the line the kernel echoed.
  seen=$(screen | grep -cxE "(far\\$ )?typed-ahead")
  if [ "$want" = 0 ]; then
    screen | grep -q "keys typed while the terminal was put back are lost" ||
      { echo "  no word of the keys lost:"; screen | sed 's/^/  | /'; return 1; }
  elif [ "$seen" != 1 ] || screen | grep -q "n.*echo typed-ahead\|\[0n\|^Quit"; then
    echo "  the shell's screen:"; screen | sed 's/^/  | /'; return 1
  elif [ -n "${FAR_PROGRAM:-}" ] && ! screen | grep -A1 '^devtest-sim: ' | tail -n 1 | grep -qx 'echo typed-ahead'; then
    echo "  the keys not echoed right after the summary:"; screen | sed 's/^/  | /'; return 1
  elif [ -n "${FAR_SHELL:-}" ] && [ -z "${FAR_PROGRAM:-}" ] && ! below_program | grep -qx 'echo typed-ahead'; then
    echo "  not echoed and erased by the kernel below the final screen:"
    screen | sed 's/^/  | /'; return 1
  fi
  if [ "$1" == C-z ]; then
    screen | grep -q "Stopped" || { echo "  not stopped:"; screen | sed 's/^/  | /'; return 1; }
    tm send-keys -t e2e -l "fg"
    keys Enter
    wait_for "ESC-Quit" 20 && keys Escape || return 1
  fi
  until_true 10 prompt_is "far$" || { echo "  the shell's line:"; screen | sed 's/^/  | /'; return 1; }
  tm send-keys -t e2e -l "echo output-goes-on"
  keys Enter
  until_true 5 eval 'screen | grep -qx output-goes-on' ||
    { echo "  output stopped:"; screen | sed 's/^/  | /'; return 1; }
}

flooded_meter() {
  equals "$(python3 "$HERE/pty_cases.py" flood "$VSIM" VoltMeter 5)" "drawing 0 under-2s"
}

# No UTF-8 locale at all (the C.UTF-8 files hidden, as on a minimal
# system): the terminal's line drawing (shifted in with SO) and ASCII, and
# the final screen in ASCII.
without_utf8() {
  local why
  why=$(cannot_run unshare -m true)
  if [ -n "$why" ]; then
    echo "  skipped: the case without a UTF-8 locale: $why"
    return 0
  fi
  launch "unshare -m sh -c 'mount -t tmpfs tmpfs /usr/lib/locale && LC_ALL=C exec $VSIM'" \
    "Actual  Value:" || return 1
  contains "$(screen_colours | sed -n 3p)" $'\x0elqqqqqqqqqqk' || return 1
  kill -TERM "$(program_pid)"
  ended_with 143 && contains "$(screen)" "Actual  Value:| " && contains "$(screen)" "+----------+"
}

# WANT ROWS COLUMNS [ROWS COLUMNS]: the voltmeter on a pty of its own of
# that size (tmux cannot make one larger than ncurses can hold), then ESC.
sized_meter() {
  local want=$1; shift
  equals "$(python3 "$HERE/pty_cases.py" sized "$VSIM" VoltMeter "$@")" "$want"
}

# PROGRAM BYTES COUNT TEXT [KEY TEXT]...: BYTES COUNT times in one write at
# the stage that the keys reach (a paste, a flood of focus or mouse
# reports), more than one read of the terminal takes: the sequences the
# reads cut in two are no ESC, the program runs on, and ESC then ends it.
takes_burst() {
  equals "$(python3 "$HERE/pty_cases.py" burst "$@")" "running 0 under-2s"
}

# PROGRAM TEXT RUNS: the terminal's size flipping across 32768 rows and
# columns while the program starts: never refused, the screen drawn,
# resident size bounded, ESC ends it.
resized_while_starting() {
  # Under the sanitizers, freed memory stays resident in their quarantine:
  # each resize's windows for a while.
  local limit=64
  ldd "$1" | grep -q libasan && limit=512
  equals "$(python3 "$HERE/pty_cases.py" startup "$1" "$2" "$3" $limit)" "all $3"
}

# PROGRAM TEXT: started with standard error closed: descriptor 2 is
# /dev/null (no file the program opens takes its place, to get the lines
# meant for standard error), and ESC ends it.
error_closed() {
  launch "$1 2>&-" "$2" || return 1
  equals "$(readlink "/proc/$(program_pid)/fd/2")" /dev/null || return 1
  keys Escape
  ended_with 0
}

notice_fits() {  # COLUMNS ROWS NOTICE [PROGRAM]: on a terminal of that size (voltmeter-sim)
  launch "${4:-$VSIM}" "" "$1" "$2"
  wait_for "$3" 5 >/dev/null
  equals "$(row 1)" "$3"
  local ok=$?
  keys C-c
  wait_file "$WORK/exit" >/dev/null
  return $ok
}

# TERM: a terminal without an alternate screen (the Linux console, a
# serial terminal): ESC clears the meter's screen, as on any other.
cleared_at_end() {
  launch "TERM=$1 $VSIM" "QJX VoltMeter - Ver1.0" || return 1
  keys Escape
  ended_with 0 && { ! screen | grep -q "Value:" || { screen | sed 's/^/  | /'; return 1; }; }
}

# TERM: at 80x24, ESC in devtest's first sweep (which fills all 24 rows
# the terminal shows): the screen left is what the terminal showed, its
# first row on top, and no copy of it in the scrollback.
# PROGRAM TEXT COLUMNS ROWS KEYS...: on an 80x30 terminal, once TEXT
# shows, KEYS end the program (ESC in a sweep, Ctrl-C); the screen it
# leaves, its ROWS that show text, each of COLUMNS, is on the PC's black to
# its edges, whatever the terminal's own background (a light one would
# show through).
left_in_black() {
  local program=$1 text=$2 columns=$3 rows=$4; shift 4
  launch "$program 2>/dev/null" "$text" 80 30 || return 1
  local key
  for key in "$@"; do
    case $key in
      wait:*) wait_for "${key#wait:}" 10 >/dev/null || return 1 ;;
      *) keys "$key" ;;
    esac
  done
  wait_file "$WORK/exit" || return 1
  equals "$(tm capture-pane -p -e -N -t e2e | python3 "$HERE/pane_probe.py" background "$rows" "$columns")" "0 "
}

sweep_left_whole() {
  launch "TERM=$1 $DSIM 2>/dev/null" "QJX detected" 80 24 || return 1
  keys x
  wait_for "Data Port PASSED" 10 >/dev/null && keys x
  wait_for "Press any key when ready" 10 >/dev/null && keys x
  wait_for "  -1.7" 10 >/dev/null || return 1
  keys Escape
  wait_file "$WORK/exit" || return 1
  # Before the shell's next line scrolls it.
  equals "$(row 1)" "Testing LoopBack on QJX." &&
    equals "$(tm capture-pane -p -S - -t e2e | grep -c "Testing LoopBack")" 1 && ended_with 0
}

# LC_ALL=C on a system that has C.UTF-8: the locale is the terminal's
# word, so the terminal's own line drawing (shifted in with SO) and ASCII,
# as where no UTF-8 locale exists at all.
c_locale() {
  launch "LC_ALL=C $VSIM" "Actual  Value:" || return 1
  contains "$(screen_colours | sed -n 3p)" $'\x0elqqqqqqqqqqk' || return 1
  kill -TERM "$(program_pid)"
  ended_with 143 && contains "$(screen)" "+----------+"
}

# Two ESCs in one write: the first ends the meter, the second was typed
# after it but is no text; given back, bash would take it and the next
# key for Meta-that-key (ESC e: the e lost).
escape_twice() {
  launch "$VSIM" "ESC-Quit" || return 1
  keys Escape Escape
  wait_file "$WORK/exit" || return 1
  type_line "echo after-two-escapes"
  until_true 5 eval 'screen | grep -qx after-two-escapes' ||
    { echo "  the shell's screen:"; screen | sed 's/^/  | /'; return 1; }
}

# CAPS WANT: the meter on a terminal whose entry has CAPS in place of
# xterm-256color's own (LONG: a cnorm longer than the restore can hold),
# SIGTERM once it shows or after 5 s.
terminal_entry() {
  local caps=$1
  [ "$caps" != cnorm=LONG ] || caps="cnorm=$(printf '\\E[0m%.0s' {1..60})\E[?25h"
  equals "$(python3 "$HERE/pty_cases.py" entry "$VSIM" "Actual  Value" "$caps")" "$2"
}

# WAY WANT: the meter on a terminal with synchronized output (kitty's
# kind), ended or stopped as WAY says: never an update's end without its
# beginning, which such a terminal logs as an error.
synchronized_output() {
  equals "$(python3 "$HERE/pty_cases.py" synchronized "$VSIM" "Actual  Value" "$1")" "$2"
}

# PROGRAM TEXT LANG ANSWERS WANT: what the program writes on a pty under
# LANG, to a terminal that answers or not (answers, silent).
bytes_under_locale() {
  equals "$(python3 "$HERE/pty_cases.py" eight-bit "$1" "$2" "$3" "$4")" "$5"
}

input_not_terminal() {
  launch "$1 </dev/null 2>$WORK/err" ""
  ended_with 2 &&
    equals "$(cat "$WORK/err")" "$(basename "$1"): standard input and output must be a terminal" &&
    ! screen_has "QJX"
}

# The meter stopped, then bg: the job goes on in the background, where
# the terminal is the shell's, and nothing of the meter comes back on it.
# Ctrl-Z where the meter's process group is the pane's session leader's
# (exec, as a terminal window or ssh -t starts a command): an orphaned
# process group does not stop, so the meter takes its terminal back at
# once and ESC still ends it.
ctrl_z_orphaned() {
  start_shell 80 30
  rm -f "$WORK/exit"
  type_line "exec sh -c '$VSIM; echo \$? >$WORK/exit'"
  wait_for "ESC-Quit" 10 || return 1
  keys C-z
  keys Escape
  wait_file "$WORK/exit" && equals "$(cat "$WORK/exit")" 0
}

CASES=(
  "two terminating signals at once: one of their codes, all put back|signals_to_meter|either|TERM|HUP"
  "TERM twice at once|signals_to_meter|143|TERM|TERM"
)
for sig in SEGV BUS FPE ILL ABRT; do
  CASES+=("crash signal $sig: screen kept, all put back|signals_to_meter|$((128 + $(kill -l $sig)))|$sig")
done
for sig in USR1 USR2 TRAP SYS XCPU XFSZ VTALRM PROF PWR STKFLT IO; do
  CASES+=("SIG$sig ends as SIGTERM does|signals_to_meter|$((128 + $(kill -l $sig)))|$sig")
done
for sig in TERM HUP QUIT USR1 USR2 TRAP SYS XCPU XFSZ VTALRM PROF PWR STKFLT IO RTMIN; do
  CASES+=("SIG$sig: the parent sees death by it|seen_by_parent|$sig|killed by $sig")
done
CASES+=(
  "SIGPIPE is harmless|pipe_is_harmless"
  "SIGCONT alone, then ESC: all put back|continued_then_escape"
  "TERM=vt100, TERM twice: final screen on lines of its own|signals_without_alternate_screen|vt100|TERM|TERM"
  "TERM=linux, SIGSEGV: final screen on lines of its own|signals_without_alternate_screen|linux|SEGV"
  "terminal gone without SIGHUP, voltmeter: 129, no spin|hangs_up|$VSIM|VoltMeter"
  "terminal gone without SIGHUP, at a prompt: 129, no spin|hangs_up|$DSIM|Press any key"
  "output blocked, SIGTERM: ends at once, modes back|on_own_pty|143 under-1s restored|blocked|$VSIM|VoltMeter|1|TERM"
  "output blocked, SIGTERM twice|on_own_pty|143 under-1s restored|blocked|$VSIM|VoltMeter|1|TERM|TERM"
  "output blocked, SIGHUP|on_own_pty|129 under-1s restored|blocked|$VSIM|VoltMeter|1|HUP"
  "output blocked, Ctrl-C|on_own_pty|255 under-1s restored|blocked|$VSIM|VoltMeter|1|INT"
  "output stopped between frames, Ctrl-C just before the next: 255, not a frame waiting for ever|on_own_pty|255|signal-when-full|$VSIM|$SIGNALLER|INT"
  "output stopped between frames, SIGTERM just before the next: 143|on_own_pty|143|signal-when-full|$VSIM|$SIGNALLER|TERM"
  "TERM=dumb, no cursor addressing: refused|refused_terminal|dumb"
  "TERM=vt100, no colours: attributes tell them apart|without_colours|vt100"
  "TERM=vt220, no colours: attributes tell them apart|without_colours|vt220"
  "a change after a quiet spell shows at once|busy_after_writing"
  "grown from too small, then ESC: no meter row left behind|grown_then_escape"
  "started at 25x32768: drawn, ESC ends it|sized_meter|shown 0 under-2s -|25|32768"
  "started at 32768x80|sized_meter|shown 0 under-2s -|32768|80"
  "started at 30000x30000|sized_meter|shown 0 under-2s -|30000|30000"
  "resized to 32768x32768: still responds|sized_meter|shown 0 under-2s -|25|80|32768|32768"
  "resized to 20000x20000|sized_meter|shown 0 under-2s -|25|80|20000|20000"
  "resized to 30x65535|sized_meter|shown 0 under-2s -|25|80|30|65535"
  "started with rows 0 and 65535 columns (a side it does not know): drawn|sized_meter|shown 0 under-2s -|0|65535"
  "started with rows 0, then 8000x8000: drawn, ESC ends it|sized_meter|shown 0 under-2s -|0|65535|8000|8000"
  "size flipping across 32768 during start-up, voltmeter-sim: 60 runs|resized_while_starting|$VSIM|VoltMeter|60"
  "size flipping across 32768 during start-up, devtest-sim: 30 runs|resized_while_starting|$DSIM|QJX detected|30"
  "52 unknown sequences in one write: the meter runs on|takes_burst|$VSIM|\x1b[99~|52|VoltMeter"
  "300 focus reports in one write|takes_burst|$VSIM|\x1b[I|300|VoltMeter"
  "100 mouse report starts in one write|takes_burst|$VSIM|\x1b[M|100|VoltMeter"
  "devtest-sim, 52 unknown sequences at the first prompt|takes_burst|$DSIM|\x1b[99~|52|QJX detected"
  "devtest-sim, 52 unknown sequences after the data bus test|takes_burst|$DSIM|\x1b[99~|52|QJX detected|x|PASSED"
  "devtest-sim, 300 focus reports at the sweep's prompt|takes_burst|$DSIM|\x1b[I|300|QJX detected|x|PASSED|x|when ready"
  "devtest-sim, 52 unknown sequences during a sweep|takes_burst|$DSIM|\x1b[99~|52|QJX detected|x|PASSED|x|when ready|x|2.50"
  "ulimit -n 4: the meter runs|few_descriptors|4"
  "no UTF-8 locale: line drawing and ASCII, never blank|without_utf8"
  "a flood of keys: the meter keeps drawing, ESC ends it|flooded_meter"
  "a terminal draining 960 B/s: ESC ends the meter at once|slow_terminal"
  "behind a 960 B/s link: V's range text within 3 s|linked_meter"
  "a terminal that never answers: asked in the first second only|status_requests|$VSIM|VoltMeter|xterm-256color|some"
  "TERM=vt52, no status reports: never asked|status_requests|$VSIM|VoltMeter|vt52|none"
  "a terminal that never answers: every field of the first screen within 0.5 s|on_own_pty|whole 0|first-screen|$VSIM|0.5"
  "SIGSTOP as a request went out, its answer lost, then SIGCONT: drawn again within 1 s|on_own_pty|all 5|back-after-stop|$VSIM|5|1"
  "SIGSTOP while a frame waits for the terminal, then bg: nothing more of it written, kill %1 ends it|on_own_pty|all 3|stopped-mid-frame|$VSIM|3"
  "Shift-F3 (like a cursor report) typed as the end asks for one: taken for no report, nothing for the shell|on_own_pty|all 3|odd-reports|$VSIM|shift-f3|3"
  "reports of other kinds and a malformed one ahead of the cursor's: nothing for the shell, no wait|on_own_pty|all 3|odd-reports|$VSIM|other|3"
  "a terminal that never reports the cursor: two stops and the end each within a second|on_own_pty|all 2|odd-reports|$VSIM|none|2"
  "a terminal that answers everything twice: two stops and the end, nothing for the shell|on_own_pty|all 2|odd-reports|$VSIM|twice|2"
  "a terminal that never reports the cursor, its answers 50 ms late: at every stop the answers owed taken|on_own_pty|all 3|odd-reports|$VSIM|none-late|3"
  "the cursor's report 0.25 s late, other answers 10 ms: taken at two stops and the end, none for the shell|on_own_pty|all 3|odd-reports|$VSIM|late-report|3"
  "answers passed on a byte at a time, the meter: never a key|answers_apart|$VSIM|ESC-Quit"
  "answers passed on a byte at a time, devtest's prompt waits|answers_apart|$DSIM|Press any key"
  "behind a 960 B/s link, ESC after V: no answer for the shell|answer_not_for_shell|Escape"
  "behind a 960 B/s link, Ctrl-Z after V: no answer for the shell|answer_not_for_shell|C-z"
  "behind a 960 B/s link, ESC as the meter starts: no answer for the shell|answer_not_for_shell|Escape|0.5"
  "behind a 960 B/s link, Ctrl-Z as the meter starts: no answer for the shell|answer_not_for_shell|C-z|0.5"
  "answers passed on a byte at a time 80 ms apart: never a key|answers_apart|$VSIM|ESC-Quit|0.08"
  "200 ms each way, echo typed 50 ms after Ctrl-C: the shell's, once|typed_for_shell|C-c|0.05"
  "200 ms each way, echo typed with Ctrl-C: the shell's, once|typed_for_shell|C-c|0"
  "200 ms each way, echo typed with Ctrl-Z: the shell's, once|typed_for_shell|C-z|0"
  "200 ms each way, echo typed 60 ms after ESC: the shell's, once|typed_for_shell|Escape|0.06"
  "dash behind 200 ms each way, echo typed with Ctrl-C, an X erased: the kernel's echo and erase|typed_for_dash|C-c|0"
  "dash behind 200 ms each way, echo typed 60 ms after ESC, an X erased: the same|typed_for_dash|Escape|0.06"
  "devtest under dash behind 200 ms each way, echo typed with Ctrl-C: echoed after its summary, not into it|typed_for_devtest|C-c|0"
  "200 ms each way, Ctrl-\\ typed at the end: no SIGQUIT, the end its own|typed_for_shell|C-c|0|C-\\"
  "200 ms each way, Ctrl-S typed at the end: the terminal's output goes on|typed_for_shell|C-c|0|C-s"
  "960 B/s, 50 ms each way, ESC after 25 s: no answer for the shell|late_answers_not_for_shell|960|0.05|25"
  "200 ms each way, a kernel that refuses TIOCSTI: the keys typed at the end lost, and said so|refused_typed_for_shell|C-c|0"
  "a crash just as a status request went out, or an answer's start was read: no answer for the shell|on_own_pty|all 6|crash-on-request|$VSIM|$SIGNALLER|SEGV:request:1|FPE:request:1|SEGV:request:3|ABRT:request:3|SEGV:answer|FPE:answer"
  "a crash with a key like a position report waiting, or SIGTSTP as ncurses reads: no answer for the shell, one stop|on_own_pty|all 4|crash-on-request|$VSIM|$SIGNALLER|SEGV:read:3+key|TSTP:read:3|TSTP:answer|TSTP,STOP:read:3"
  "v typed, then SIGTSTP from a process while a frame waits: the v the meter's after fg, none for the shell|on_own_pty|all 3|typed-before-stop|$VSIM|3"
  "ESC twice in one write: the second no key for the shell|escape_twice"
  "SIGTTIN or SIGTTOU as ncurses reads: no answer for the shell, one stop, back in the program's modes|on_own_pty|all 4|crash-on-request|$VSIM|$SIGNALLER|TTIN:read:3|TTOU:read:3|TTIN:answer|TTOU,STOP:read:3"
  "SIGSTOP as ncurses reads, then kill %1: ends by SIGTERM, nothing written|on_own_pty|all 1|killed-while-reading|$VSIM|$SIGNALLER"
  "Ctrl-Break: exit code 255|seen_by_parent|INT|exit 255"
  "SIGTSTP 0-2 ms after a resize, 200 times: stopped, restored, back|stop_after_resize|200"
  "input and output on two terminals, voltmeter-sim: refused|two_terminals|$VSIM"
  "input and output on two terminals, devtest: refused|two_terminals|$DHW"
  "input from /dev/tty, the same terminal: runs|input_from_dev_tty"
  "standard error closed, voltmeter-sim: on /dev/null|error_closed|$VSIM|QJX VoltMeter"
  "standard error closed, devtest-sim: on /dev/null|error_closed|$DSIM|QJX detected"
  "notice at 37x25|notice_fits|37|25|Too small: needs 38x24, is 37x25"
  "notice at 25x10|notice_fits|25|10|Too small: needs 38x24"
  "notice at 15x5|notice_fits|15|5|Needs 38x24"
  "notice at 8x3|notice_fits|8|3|38x24?"
  "notice at 3x2|notice_fits|3|2|38x"
  "notice at 1x1|notice_fits|1|1|3"
  "TERM=linux, ESC: the screen cleared|cleared_at_end|linux"
  "TERM=vt100, ESC: the screen cleared|cleared_at_end|vt100"
  "ESC in a sweep: the screen left on the PC's black to its edges|left_in_black|$DSIM|QJX detected|80|24|x|wait:Data Port PASSED|x|wait:Press any key when ready|x|wait:  -1.7|Escape"
  "Ctrl-C, the meter: the screen left on the PC's black to its edges|left_in_black|$VSIM|ESC-Quit|40|24|C-c"
  "80x24, ESC in a sweep: the screen left whole|sweep_left_whole|tmux-256color"
  "80x24, TERM=linux, ESC in a sweep: the screen left whole|sweep_left_whole|linux"
  "Ctrl-Z in an orphaned process group: the meter runs on, ESC ends it|ctrl_z_orphaned"
  "Ctrl-C while a slow frame goes out: the program's own end, its summary with it|on_own_pty|255 summary|slow-frame|$DSIM|INT"
  "SIGTERM while a slow frame goes out: the same|on_own_pty|143 summary|slow-frame|$DSIM|TERM"
  "SIGTSTP at any moment from exec to the end, 240 times|on_own_pty|all 240|stops-anytime|$VSIM|VoltMeter|240|24"
  "Ctrl-C during start-up, 60 times: 255, modes back|on_own_pty|all 60|interrupted|$VSIM|60|24"
  "SIGINT in main before the console, voltmeter-sim: 255|on_own_pty|255|help-interrupted|$VSIM"
  "SIGINT in main before the console, devtest: 255|on_own_pty|255|help-interrupted|$DHW"
  "LC_ALL=C with C.UTF-8 there: the terminal's line drawing, ASCII at the end|c_locale"
  "an rmcup of 36 bytes (Debian's cg7900 has 33): the alternate screen left|terminal_entry|rmcup=\\E[?1049l\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m|drawn left 143 -"
  "a cnorm too long to put back: refused, exit code 2|terminal_entry|cnorm=LONG|not-drawn stayed 2 voltmeter-sim: terminal type 'qjx-entry': its entry's strings are too long to put the terminal back"
  "a delay of 9999999 ms in smcup: drawn all the same|terminal_entry|smcup=\\E[?1049h\$<9999999>|drawn left 143 -"
  "a mandatory delay of 9999999 ms in smcup: SIGTERM ends the set-up, the terminal put back|terminal_entry|smcup=\\E[?1049h\$<9999999/>|not-drawn left 143 -"
  "synchronized output, ESC: no update ended that was not begun|synchronized_output|esc|balanced drawn 0"
  "synchronized output, SIGTERM: the same|synchronized_output|term|balanced drawn 143"
  "synchronized output, a stop put back and taken back: the same|synchronized_output|stop|balanced drawn 0"
  "LANG=C, a terminal that never answers, the meter: no 8-bit byte, the frames drawn|bytes_under_locale|$VSIM|Actual  Value|C|silent|none drawn 0"
  "LANG=POSIX, a terminal that answers, the meter: no 8-bit byte|bytes_under_locale|$VSIM|Actual  Value|POSIX|answers|none drawn 0"
  "LANG=C, devtest: no 8-bit byte|bytes_under_locale|$DSIM|QJX detected|C|answers|none drawn 0"
  "LANG=C.UTF-8: the frames in UTF-8|bytes_under_locale|$VSIM|Actual  Value|C.UTF-8|silent|b'\\xe2\\x95\\x94\\xe2\\x95\\x90' drawn 0"
  "standard input not a terminal, output the pane's: refused|input_not_terminal|$VSIM"
  "standard input not a terminal, output the pane's, devtest: refused|input_not_terminal|$DHW"
  "SIGRTMIN+3: all put back, 128 + signal|signals_to_meter|$((128 + $(kill -l RTMIN+3)))|RTMIN+3"
  "SIGRTMAX: all put back, 128 + signal|signals_to_meter|$((128 + $(kill -l RTMAX)))|RTMAX"
  "SIGRTMAX: the parent sees death by it|seen_by_parent|RTMAX|killed by RTMAX"
  "80x24, text on row 25: the notice|notice_fits|80|24|Terminal too small: this screen needs 17x25, it is 80x24|$DEMO"
)
run_cases "${CASES[@]}"

# NAME|COMMAND|TEXT|STEP...: job_control's.
JOBS=(
  "SIGSTOP, then fg: modes and screen taken back, ESC ends it|$VSIM|ESC-Quit|stop:STOP|fg|quiet|key:Escape|end:0"
  "SIGTSTP, then kill %1: ends, the shell's screen untouched|$VSIM|ESC-Quit|stop:TSTP|line|kill|shell"
  "SIGTSTP, then bg: the shell's screen untouched|$VSIM|ESC-Quit|stop:TSTP|bg|line|absent:ESC-Quit|shell|kill"
  "SIGTSTP, bg, kill %1: stops again, the first SIGTERM ends it, nothing written|$VSIM|ESC-Quit|stop:TSTP|bg|line|kill|shell"
  "SIGSTOP, kill %1: the first SIGTERM ends it|$VSIM|ESC-Quit|stop:STOP|line|kill|wait:the-shells-line"
  "TERM=screen, stop and fg: the cursor stays hidden|TERM=screen $VSIM|ESC-Quit|stop:TSTP|fg|hidden|key:Escape|end:0"
  "TERM=tmux-256color, stop and fg: the cursor stays hidden|TERM=tmux-256color $VSIM|ESC-Quit|stop:TSTP|fg|hidden|key:Escape|end:0"
  "Ctrl-Z at devtest's prompt: stops, the prompt still waits after fg|$DSIM|QJX detected|key:C-z|wait:Stopped|fg|absent:Testing data bus|key:x|wait:Data Port PASSED|key:C-c|end:255"
  "devtest stopped, then kill %1: no summary on the shell's screen|$DSIM|QJX detected|stop:TSTP|kill|absent:devtest-sim: QJX at"
)
run_cases --each job_control "${JOBS[@]}"
fi

# --- No terminal -------------------------------------------------------------
if in_group no_terminal; then
# Refused with exit 2 and one line, no hint: the port was never looked at.
for prog in "$VSIM" "$DSIM" "$VHW" "$DHW" "$DEMO"; do
  for side in input output; do
    if [ $side = input ]; then
      "$prog" </dev/null 2>"$WORK/err"
    else
      "$prog" >"$WORK/out" 2>"$WORK/err"
    fi
    code=$?
    what="$(basename "$prog"), standard $side not a terminal"
    check "$what: exit code 2" equals "$code" 2
    check "$what: one line, no port touched" equals "$(wc -l <"$WORK/err")" 1
    [ $side = input ] || check "$what: nothing on standard output" equals "$(wc -c <"$WORK/out")" 0
  done
done
fi

finish
