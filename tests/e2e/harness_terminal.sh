#!/usr/bin/env bash
# The terminal tests' own harness under each login shell that tmux may
# be given ($SHELL; useradd gives /bin/sh, which is dash): the pane runs
# the harness's bash, program_pid finds the program and not a shell, and
# the end of a signal sent to it is seen.
# Argument: the console demo program.
set -u
DEMO=$1
HERE=$(dirname "$0")
if [ -z "${HARNESS_UNDER:-}" ]; then
  rc=0
  for sh in /bin/sh /bin/bash; do
    [ -x "$sh" ] || { echo "skipped: no $sh"; continue; }
    HARNESS_UNDER=$sh SHELL=$sh bash "$0" "$DEMO" || rc=1
  done
  exit $rc
fi
. "$HERE/lib.sh"

exe_of() { readlink -f "/proc/$1/exe"; }
s="SHELL=$SHELL"
launch "$DEMO" "QJX console check"
check "$s: the pane's process is the harness's bash" equals "$(exe_of "$(pane_flag pane_pid)")" \
  "$(readlink -f "$(command -v bash)")"
check "$s: program_pid is the program" equals "$(exe_of "$(program_pid)")" "$(readlink -f "$DEMO")"
kill -TERM "$(program_pid)"
check "$s: SIGTERM to it ends it with 143, terminal restored" ended_with 143
check "$s: no program once it has ended" equals "$(program_pid)" ""
finish
