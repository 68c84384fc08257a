# The shell suites' cases: a check a line ("ok   WHAT" or "FAIL WHAT"),
# the one table format and its runner, and the suite's end.

FAILURES=0
# The group of a script's sections that this run takes, where the script
# was given one (SUITE_GROUP=NAME or NAME:K/N), else every section.
SUITE_GROUP=${SUITE_GROUP:-}
GROUP_TAKEN=

# in_group NAME [SHARES]: whether this run takes the script's section
# NAME. A section that runs as several ctest entries says into how many
# SHARES its rows go (tests/CMakeLists.txt reads these lines); its group
# NAME:K/N then takes the K-th of N shares of its run_cases rows.
in_group() {
  [ -z "$SUITE_GROUP" ] || [ "${SUITE_GROUP%%:*}" = "$1" ] || return 1
  GROUP_TAKEN=yes
}

# cannot_run COMMAND...: empty where COMMAND runs, else why not, for a
# skip's reason: not root, or the command's own message (unshare -m fails
# as root too, in a chroot whose / is no mount point).
cannot_run() {
  local out
  if [ "$(id -u)" != 0 ]; then echo "needs root"; return; fi
  out=$("$@" 2>&1 >/dev/null) && return
  echo "\`$*\` failed: $(tail -n 1 <<<"${out:-no message}")"
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; FAILURES=$((FAILURES + 1)); fi
}

# run_cases [--named] [--after FUNCTION] [--each FUNCTION] ROW...: the
# shell suites' one table format, a case a row, "NAME|FUNCTION|ARGUMENT...",
# run as FUNCTION ARGUMENT... and reported in one line under NAME: it
# passes when FUNCTION succeeds and every check it made passed.
#   --named          FUNCTION takes NAME first, for a case that checks
#                    steps of its own as "NAME: step"
#   --after FUNCTION FUNCTION NAME runs after each case, as part of it
#   --each FUNCTION  every row's FUNCTION, the rows "NAME|ARGUMENT..."
# With CASE=FUNCTION set, that function's rows only; in a group NAME:K/N,
# rows K, K + N, K + 2N...
run_cases() {
  local named="" after="" each="" row fields function args before code i=0 k=1 n=1
  if [[ "$SUITE_GROUP" == *:*/* ]]; then
    k=${SUITE_GROUP#*:} n=${k#*/} k=${k%/*}
  fi
  while :; do
    case ${1:-} in
      --named) named=1; shift ;;
      --after) after=$2; shift 2 ;;
      --each) each=$2; shift 2 ;;
      *) break ;;
    esac
  done
  for row in "$@"; do
    i=$((i + 1))
    [ $(((i - 1) % n)) -eq $((k - 1)) ] || continue
    IFS='|' read -r -a fields <<<"$row"
    if [ -n "$each" ]; then
      function=$each args=("${fields[@]:1}")
    else
      function=${fields[1]} args=("${fields[@]:2}")
    fi
    [ -z "${CASE:-}" ] || [ "$function" = "$CASE" ] || continue
    [ -z "$named" ] || args=("${fields[0]}" "${args[@]}")
    before=$FAILURES
    "$function" "${args[@]}"
    code=$?
    [ -z "$after" ] || "$after" "${fields[0]}" || code=1
    if [ "$code" -eq 0 ] && [ "$FAILURES" -eq "$before" ]; then
      echo "ok   ${fields[0]}"
    else
      echo "FAIL ${fields[0]}"
      # Counted once: as its failed steps, else as itself.
      [ "$FAILURES" -ne "$before" ] || FAILURES=$((FAILURES + 1))
    fi
  done
}

finish() {
  if [ -n "$SUITE_GROUP" ] && [ -z "$GROUP_TAKEN" ]; then
    echo "FAIL no section of group $SUITE_GROUP"
    exit 1
  fi
  if [ "$FAILURES" -ne 0 ]; then echo "$FAILURES failed"; exit 1; fi
  echo "all passed"
}
