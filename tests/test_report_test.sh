#!/usr/bin/env bash
# make test's closing report names every skipped suite with the reason it
# gave, in each shape a test gives one, and the cases a passing suite
# skipped; then each failed test with what its output says went wrong; it
# says nothing where nothing was skipped or failed. Argument: the report.
set -u
report=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # NAME WANT: the report on $work/results.xml
  local got
  got=$(python3 "$report" "$work/results.xml" Testing/LastTest.log 2>&1)
  if [ "$got" == "$2" ]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  got:  [$got]"; echo "  want: [$2]"; failures=$((failures + 1))
  fi
}

cat >"$work/results.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="6" failures="1" disabled="0" skipped="3">
  <testcase name="hardware_terminal" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>skipped: needs root, unshare and mknod, group lp &amp; user nobody
</system-out>
  </testcase>
  <testcase name="ParportOnThisMachine.WithoutADriver" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] ParportOnThisMachine.WithoutADriver
tests/parport_test.cpp:40: Skipped
this machine has a parport driver
[  SKIPPED ] ParportOnThisMachine.WithoutADriver (0 ms)
</system-out>
  </testcase>
  <testcase name="parport_fake_kernel" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>needs root and unshare
</system-out>
  </testcase>
  <testcase name="fault_terminal" status="run">
    <system-out>ok   hangup
  skipped: the case without a UTF-8 locale needs root and unshare
ok   without utf8
</system-out>
  </testcase>
  <testcase name="broken" status="fail">
    <failure message="Failed"/>
    <system-out>  skipped: not a skip of a passing suite
ok   a row that passed
  got:  [1]
  want: [2]
FAIL a row that failed
1 failed
</system-out>
  </testcase>
  <testcase name="plain" status="run"><system-out>all passed
</system-out></testcase>
</testsuite>
XML
check "each skip with its reason" "Skipped here, so not tested:
  hardware_terminal: needs root, unshare and mknod, group lp & user nobody
  ParportOnThisMachine.WithoutADriver: this machine has a parport driver
  parport_fake_kernel: needs root and unshare
  fault_terminal, in part: the case without a UTF-8 locale needs root and unshare
Failed, each with the end of its output (whole in Testing/LastTest.log):
  broken:
      skipped: not a skip of a passing suite
      got:  [1]
      want: [2]
    FAIL a row that failed
    1 failed"

cat >"$work/results.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="1" failures="0" disabled="0" skipped="0">
  <testcase name="plain" status="run"><system-out>skipped lines elsewhere: none
</system-out></testcase>
</testsuite>
XML
check "nothing skipped or failed, nothing said" ""

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
