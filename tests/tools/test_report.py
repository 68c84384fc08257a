#!/usr/bin/env python3
"""What make test says at its end, from ctest's JUnit report: the suites
that were skipped and why, and the cases a suite skipped in a run that
passed; then the tests that failed, each with the end of its output. A
skip that only LastTest.log names goes unseen by a user who was told
"100% tests passed", and a failure's output sits in the middle of a long
log.

Usage: test_report.py RESULTS.xml [FULL-LOG]
"""
import re
import sys
import xml.etree.ElementTree as ET

CASE_SKIP = re.compile(r"^\s*skipped: (.+)$", re.MULTILINE)
# Of a failed test's output, its last lines but the shell suites' passing
# rows: where the suites and GoogleTest say what went wrong.
FAILED_LINES = 40


def reason(output):
    """Why a skipped test did not run, from its own output."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in reversed(lines):
        if line.lower().startswith("skipped:"):
            return line.split(":", 1)[1].strip()
    # GoogleTest writes "file:line: Skipped", then the message.
    for i, line in enumerate(lines[:-1]):
        if line.endswith(": Skipped"):
            return lines[i + 1]
    return lines[-1] if lines else "no reason given"


def report(path):
    """The skip report's lines, and the failed tests as (name, output)."""
    lines, failed = [], []
    for case in ET.parse(path).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        name = case.get("name")
        if case.get("status") == "notrun" and case.find("skipped") is not None:
            lines.append(f"  {name}: {reason(output)}")
        elif case.get("status") == "run" and case.find("failure") is None:
            lines.extend(f"  {name}, in part: {why}" for why in CASE_SKIP.findall(output))
        elif case.find("failure") is not None or case.get("status") == "fail":
            failed.append((name, output))
    return lines, failed


def main():
    lines, failed = report(sys.argv[1])
    if lines:
        print("Skipped here, so not tested:")
        print("\n".join(lines))
    if failed:
        where = f" (whole in {sys.argv[2]})" if len(sys.argv) > 2 else ""
        print(f"Failed, each with the end of its output{where}:")
        for name, output in failed:
            tail = [line for line in output.rstrip().splitlines()
                    if not line.startswith("ok   ")][-FAILED_LINES:]
            print(f"  {name}:")
            print("\n".join("    " + line for line in tail) if tail else "    no output")


if __name__ == "__main__":
    main()
