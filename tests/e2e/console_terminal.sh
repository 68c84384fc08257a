#!/usr/bin/env bash
# The console in a real terminal: cells, colours and glyphs as tmux shows
# them, keys as the program reads them, and the terminal after every way
# out. Argument: the console demo program.
set -u
DEMO=$1
. "$(dirname "$0")/lib.sh"
ESC=$'\e'

launch "$DEMO" "QJX console check"
check "title in light green on black" contains "$(screen_colours | sed -n 1p)" "${ESC}[92m${ESC}[40mQJX console check"
check "double box in white at column 3" equals "$(row 3)" "  ╔═══╗"
check "box sides and inside" equals "$(row 4)" "  ║ A ║"
check "box colour" contains "$(screen_colours | sed -n 3p)" "${ESC}[97m╔═══╗"
check "light red on blue" contains "$(screen_colours | sed -n 8p)" "${ESC}[91m${ESC}[44mRed on blue"
check "CP437 glyphs" equals "$(row 9)" "☺♥░█é"
check "number format" equals "$(row 10)" "-2.3438"
check "bottom row" equals "$(row 25)" "bottom"

key_case() {  # key_case DESCRIPTION EXPECTED TMUX-KEY...
  local want=$2; shift 2
  keys "$@"
  # The whole row: tmux drops its trailing blanks, and a longer code may
  # begin as this one.
  until_true 2 eval '[ "$(row 12 | sed "s/ *$//")" = "Key:$want" ]'
  equals "$(row 12 | sed 's/ *$//')" "Key:$want"
}
check "letter"          key_case v " 118" v
check "Enter"           key_case Enter "  13" Enter
check "Backspace"       key_case BSpace "   8" BSpace
check "Ctrl+A"          key_case C-a "   1" C-a
check "Up"              key_case Up " 0  72" Up
check "Ctrl+PgDn"       key_case C-NPage " 0 118" C-NPage
check "Shift+F3"        key_case S-F3 " 0  86" S-F3
check "F12"             key_case F12 " 0 134" F12
check "Insert"          key_case Insert " 0  82" Insert
check "Alt+V"           key_case M-v " 0  47" M-v
check "Alt+]"           key_case 'M-]' " 0  27" 'M-]'

keys Escape
check "ESC ends with exit code 0, terminal restored" ended_with 0
check "final screen stays readable" contains "$(screen)" "QJX console check"
check "final screen keeps its colours" contains "$(screen_colours)" "${ESC}[91m${ESC}[44mRed on blue"

launch "$DEMO" "QJX console check"
keys C-c
check "Ctrl-C ends with exit code 255, terminal restored" ended_with 255
check "caret C written at the cursor" contains "$(screen)" "bottom^C"

# Ctrl-Z stops the program as in every full-screen program: the terminal
# the shell's, in its modes; fg gives it back, the screen redrawn, the
# cursor hidden as before, and the program takes keys as before.
ctrl_z_stops() {
  keys C-z
  wait_for "Stopped" || return 1
  equals "$(pane_flag alternate_on)$(pane_flag cursor_flag)$(pane_flag keypad_cursor_flag)" 010 || return 1
  type_line "stty -g > $WORK/stty.stopped"
  wait_file "$WORK/stty.stopped" || return 1
  equals "$(cat "$WORK/stty.stopped")" "$(cat "$WORK/stty.before")" || return 1
  type_line fg
  wait_for "QJX console check" || return 1
  until_true 5 eval '! screen_has Stopped' || { echo "  the shell's lines stayed"; return 1; }
  equals "$(row 4)" "  ║ A ║" &&
    equals "$(pane_flag alternate_on)$(pane_flag keypad_cursor_flag)" 11 && key_case v " 118" v
}

launch_job "$DEMO" "QJX console check"
check "Ctrl-Z stops it; fg brings it back, keys as before" ctrl_z_stops
keys Escape
check "after Ctrl-Z and fg, ESC ends with 0, terminal restored" eval 'job_done && ended_with 0'

for sig in TERM HUP; do
  launch "$DEMO" "QJX console check"
  kill -"$sig" "$(program_pid)"
  check "SIG$sig ends with 128 + signal, terminal restored" ended_with "$((128 + $(kill -l "$sig")))"
done

launch "$DEMO" "QJX console check"
resize 30 10
check "small terminal shows a notice, naming the size its text needs" wait_for "Too small: needs 17x25"
resize 80 25
check "full screen again once it fits" wait_for "QJX console check"
check "the whole screen redrawn" equals "$(row 4)" "  ║ A ║"
keys Escape
check "terminal restored after resizes" ended_with 0

# A terminal with 8 colours: the bright ones as bold, the background black.
launch "TERM=xterm $DEMO" "QJX console check"
check "8 colours: light green is bold green" contains "$(screen_colours | sed -n 1p)" "${ESC}[1m${ESC}[32m${ESC}[40mQJX"
check "8 colours: light red on blue" contains "$(screen_colours | sed -n 8p)" "${ESC}[31m${ESC}[44mRed on blue"
keys Escape
wait_file "$WORK/exit"

finish
