#!/usr/bin/env bash
# The programs' command line: --help and --version answer, anything else
# is refused with one line and exit code 2; none of them looks at a port,
# at the kernel's port list or at the terminal (strace shows no such open
# and no ioctl at all). Arguments: the four programs.
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# case PROGRAM WANT-CODE WANT-OUT WANT-ERR ARGS...: OUT and ERR are the
# first line of standard output and all of standard error; with to=FILE,
# standard output goes to FILE instead (OUT is then ""), and with
# to=closed it is closed.
case_() {
  local program=$1 code=$2 out=$3 err=$4 name
  shift 4
  : >"$work/out"
  name=$(basename "$program")
  # LeakSanitizer cannot stop a process that strace holds.
  (
    if [ "${to:-}" = closed ]; then exec >&-; else exec >"${to:-$work/out}"; fi
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      exec strace -f -qq -o "$work/trace" -e trace=%file,ioctl "$program" "$@" 2>"$work/err" </dev/null
  )
  local got=$?
  local problems=()
  [ "$got" = "$code" ] || problems+=("exit code $got, not $code")
  [ "$(head -n 1 "$work/out")" = "${out//NAME/$name}" ] || problems+=("output [$(head -n 1 "$work/out")]")
  [ "$(cat "$work/err")" = "${err//NAME/$name}" ] || problems+=("error [$(cat "$work/err")]")
  grep -qE 'parport|/dev/tty|ioctl\(' "$work/trace" && problems+=("touched: $(grep -E 'parport|/dev/tty|ioctl\(' "$work/trace" | head -n 1)")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name ${*@Q}"
  else
    echo "FAIL $name ${*@Q}: ${problems[*]}"
    failures=$((failures + 1))
  fi
}

for program in "$@"; do
  case_ "$program" 0 "Usage: NAME [--help | --version]" "" --help
  case_ "$program" 0 "NAME 1.0" "" --version
  case_ "$program" 2 "" "NAME: unknown argument '-x' (try 'NAME --help')" -x
  case_ "$program" 2 "" "NAME: unknown argument '-h' (try 'NAME --help')" -h
  case_ "$program" 2 "" "NAME: unknown argument 'extra' (try 'NAME --help')" --help extra
  case_ "$program" 2 "" "NAME: unknown argument '' (try 'NAME --help')" ""
  # Quoted as a shell would take it back, so that no byte of it acts on
  # the terminal: control bytes, C1 controls and invalid UTF-8 in $'...'.
  case_ "$program" 2 "" "NAME: unknown argument ''\$'\\033''[31m' (try 'NAME --help')" $'\e[31m'
  case_ "$program" 2 "" "NAME: unknown argument 'a'\$'\\n''b' (try 'NAME --help')" $'a\nb'
  case_ "$program" 2 "" "NAME: unknown argument ''\$'\\377\\376' (try 'NAME --help')" $'\xff\xfe'
  case_ "$program" 2 "" "NAME: unknown argument ''\$'\\302\\233''2J' (try 'NAME --help')" $'\xc2\x9b2J'
  case_ "$program" 2 "" "NAME: unknown argument 'a'\$'\\177''b' (try 'NAME --help')" $'a\x7fb'
  # A UTF-16 surrogate in UTF-8's form is no character.
  case_ "$program" 2 "" "NAME: unknown argument ''\$'\\355\\240\\200' (try 'NAME --help')" $'\xed\xa0\x80'
  case_ "$program" 2 "" "NAME: unknown argument 'it'\\''s' (try 'NAME --help')" "it's"
  case_ "$program" 2 "" "NAME: unknown argument 'café' (try 'NAME --help')" "café"
  # Help or version text that could not be written is an error.
  to=/dev/full case_ "$program" 1 "" "NAME: write error: No space left on device" --help
  to=/dev/full case_ "$program" 1 "" "NAME: write error: No space left on device" --version
  # Closed, standard output is no file to write to: never the next one
  # that the program opens.
  to=closed case_ "$program" 1 "" "NAME: write error: Bad file descriptor" --help
done
[ "$failures" -eq 0 ] && echo "all passed" || exit 1
