#!/usr/bin/env python3
"""What make test says at its end: the suites that were skipped and why,
and the cases a suite skipped in a run that passed, from ctest's JUnit
report. A skip that only LastTest.log names goes unseen by a user who was
told "100% tests passed".

Usage: skip_report.py RESULTS.xml
"""
import re
import sys
import xml.etree.ElementTree as ET

CASE_SKIP = re.compile(r"^\s*skipped: (.+)$", re.MULTILINE)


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
    lines = []
    for case in ET.parse(path).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        name = case.get("name")
        if case.get("status") == "notrun" and case.find("skipped") is not None:
            lines.append(f"  {name}: {reason(output)}")
        elif case.get("status") == "run" and case.find("failure") is None:
            lines.extend(f"  {name}, in part: {why}" for why in CASE_SKIP.findall(output))
    return lines


def main():
    lines = report(sys.argv[1])
    if lines:
        print("Skipped here, so not tested:")
        print("\n".join(lines))


if __name__ == "__main__":
    main()
